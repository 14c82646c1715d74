// The host's platform layer on POSIX systems: dlopen, exported PiPL symbols, /proc and getrusage.
#ifndef _WIN32

#include <dlfcn.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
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

void AdviseLargePages(void* memory, size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(memory) + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + size) & ~(kLargePage - 1);
    if (memory != nullptr && end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)memory;
    (void)size;
#endif
}

} // namespace tessel::host

#endif // !_WIN32
