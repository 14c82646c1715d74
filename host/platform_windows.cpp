// The host's platform layer on Windows: LoadLibraryEx and GetProcAddress for the plug-in, FindResource
// for its PiPL, GetModuleFileName for the program's folder, the process memory counters.
#ifdef _WIN32

#include <windows.h>
#include <psapi.h>

#include <malloc.h>

#include <cstring>

#include "host/platform.h"
#include "hostapi/names.h"

namespace tessel::host {
namespace {

constexpr char kPiPLType[] = TESSEL_PIPL_RESOURCE_TYPE;
constexpr int32_t kPiPLId = TESSEL_PIPL_RESOURCE_ID;
constexpr int32_t kPiPLLanguage = TESSEL_PIPL_RESOURCE_LANGUAGE;

constexpr size_t kHeaderSize = 16; // type, id, language, size

void PutU32(uint8_t* at, uint32_t v) {
    for (int k = 0; k < 4; ++k) at[k] = static_cast<uint8_t>(v >> (8 * k));
}

} // namespace

std::string SystemMessage(uint32_t code) {
    char text[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                   sizeof text, nullptr);
    std::string s(text, n);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    return s.empty() ? "system error " + std::to_string(code) : s;
}

void* OpenLibrary(const std::string& path, std::string* error) {
    // No dialog box for a broken library; its own dependencies come from its folder and the system's.
    DWORD old_mode = 0;
    const BOOL mode_set = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_mode);
    // The file named, never one found by a search: the path is made absolute first.
    char full[MAX_PATH + 1] = {};
    const DWORD full_length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (full_length == 0 || full_length >= sizeof full) {
        if (mode_set) SetThreadErrorMode(old_mode, nullptr);
        if (error) *error = "path too long";
        return nullptr;
    }
    HMODULE library = LoadLibraryExA(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD code = GetLastError();
    if (mode_set) SetThreadErrorMode(old_mode, nullptr);
    if (!library && error) *error = SystemMessage(code);
    return library;
}

void* LibrarySymbol(void* library, const char* name) {
    if (!library) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) {
    if (library) FreeLibrary(static_cast<HMODULE>(library));
}

bool LibraryPiPL(void* library, std::vector<uint8_t>* bytes, std::string* error) {
    const auto module = static_cast<HMODULE>(library);
    HRSRC found = FindResourceExA(module, kPiPLType, MAKEINTRESOURCEA(kPiPLId),
                                  static_cast<WORD>(kPiPLLanguage));
    if (!found) {
        *error = FindResourceA(module, MAKEINTRESOURCEA(kPiPLId), kPiPLType)
                     ? "its PiPL resource (" + std::string(kPiPLType) + " " + std::to_string(kPiPLId) +
                           ") is not in language " + std::to_string(kPiPLLanguage)
                     : "it has no PiPL resource (" + std::string(kPiPLType) + " " + std::to_string(kPiPLId) + ")";
        return false;
    }
    const DWORD size = SizeofResource(module, found);
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) {
        *error = "its PiPL resource cannot be loaded: " + SystemMessage(GetLastError());
        return false;
    }
    // The resource's type, name and language become the header the PiPL reader expects.
    bytes->assign(kHeaderSize + size_t{size}, 0);
    std::memcpy(bytes->data(), kPiPLType, 4);
    PutU32(bytes->data() + 4, static_cast<uint32_t>(kPiPLId));
    PutU32(bytes->data() + 8, static_cast<uint32_t>(kPiPLLanguage));
    PutU32(bytes->data() + 12, size);
    std::memcpy(bytes->data() + kHeaderSize, data, size);
    return true;
}

std::string ProgramFolder() {
    char path[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path) return ".";
    const std::string self(path, n);
    const size_t slash = self.find_last_of(kPathSeparators);
    return slash == std::string::npos ? "." : self.substr(0, slash);
}

void* AllocateAligned(size_t alignment, size_t size) { return _aligned_malloc(size, alignment); }
void FreeAligned(void* memory) { _aligned_free(memory); }

double PeakMemoryMb() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0.0;
    return double(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
}

void KeepFreedMemoryPooled() {
    // The C runtime's heap keeps freed blocks for reuse by itself.
}

// Large pages need a privilege on Windows; they are not asked for, the pages are ordinary ones.
void* MapPages(size_t size) {
    if (size == 0) return nullptr;
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void UnmapPages(void* memory, size_t) {
    if (memory != nullptr) VirtualFree(memory, 0, MEM_RELEASE);
}

} // namespace tessel::host

#endif // _WIN32
