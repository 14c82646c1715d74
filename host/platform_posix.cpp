// The host's platform layer on POSIX systems: dlopen, exported PiPL symbols, /proc, getrusage and mmap.
#ifndef _WIN32

#include <dlfcn.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include "host/platform.h"
#include "hostapi/names.h"

namespace tessel::host {

void* OpenLibrary(const std::string& path, std::string* error) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library && error) {
        const char* why = dlerror();
        *error = why ? why : "unknown reason";
    }
    return library;
}

void* LibrarySymbol(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }

void CloseLibrary(void* library) {
    if (library) dlclose(library);
}

bool LibraryPiPL(void* library, std::vector<uint8_t>* bytes, std::string* error) {
    const auto* pipl = static_cast<const uint8_t*>(LibrarySymbol(library, TESSEL_PIPL_SYMBOL));
    const auto* pipl_size = static_cast<const uint32_t*>(LibrarySymbol(library, TESSEL_PIPL_SIZE_SYMBOL));
    if (!pipl || !pipl_size) {
        *error = "it exports no PiPL (" TESSEL_PIPL_SYMBOL ", " TESSEL_PIPL_SIZE_SYMBOL ")";
        return false;
    }
    bytes->assign(pipl, pipl + *pipl_size);
    return true;
}

std::string ProgramFolder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    const std::string self(path, static_cast<size_t>(n));
    const size_t slash = self.find_last_of('/');
    return slash == std::string::npos ? "." : self.substr(0, slash);
}

void* AllocateAligned(size_t alignment, size_t size) { return aligned_alloc(alignment, size); }
void FreeAligned(void* memory) { free(memory); }

double PeakMemoryMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on this platform
}

// Worlds are frame-sized and come and go with every render. A host keeps such memory in its pool;
// letting the C library hand large blocks back to the system would make every render pay for fresh
// pages again.
void KeepFreedMemoryPooled() {
    static const bool done = [] {
        mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
        return true;
    }();
    (void)done;
}

void* MapPages(size_t size) {
    constexpr size_t kLargePage = size_t{2} << 20;
    if (size == 0 || size % kLargePage != 0 || size > SIZE_MAX - kLargePage) return nullptr;
    // Mapped with a large page to spare, then trimmed to a 2 MiB boundary on both sides.
    void* mapped = mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t begin = (start + kLargePage - 1) & ~uintptr_t(kLargePage - 1);
    const size_t head = begin - start; // less than a large page, so the tail is never empty
    if (head > 0) munmap(mapped, head);
    munmap(reinterpret_cast<void*>(begin + size), kLargePage - head);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(begin), size, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(begin);
}

void UnmapPages(void* memory, size_t size) {
    if (memory != nullptr) munmap(memory, size);
}

} // namespace tessel::host

#endif // !_WIN32
