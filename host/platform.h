// The system beneath the emulated host and its clients: loading a plug-in library and finding its
// entry and PiPL, the program's own folder and its memory peak. One implementation per platform
// (platform_posix.cpp, platform_windows.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessel::host {

// Characters that separate folders in a path on this platform.
#ifdef _WIN32
inline constexpr char kPathSeparators[] = "/\\";
#else
inline constexpr char kPathSeparators[] = "/";
#endif

// Loads a library by path (dlopen, LoadLibraryEx); null with *error set when it does not load.
void* OpenLibrary(const std::string& path, std::string* error);
// An exported entry point or data symbol; null when absent.
void* LibrarySymbol(void* library, const char* name);
void CloseLibrary(void* library);

// The PiPL as the platform carries it, returned in the layout of resources/pipl.h (resource header
// of type, id, language and size, then the data): on Windows the "PIPL" resource 16000 in language
// 1033, elsewhere the exported TesselPiPL and TesselPiPLSize symbols. False with *error set when the
// library has none.
bool LibraryPiPL(void* library, std::vector<uint8_t>* bytes, std::string* error);

#ifdef _WIN32
// The system's text for a Windows error code (GetLastError), without its closing full stop and line
// end; "system error N" when the system has none.
std::string SystemMessage(uint32_t code);
#endif

// The folder of the running program; "." when unknown.
std::string ProgramFolder();

// Memory of `size` bytes (a multiple of `alignment`) at an address aligned to `alignment`; null when
// refused. Released with FreeAligned.
void* AllocateAligned(size_t alignment, size_t size);
void FreeAligned(void* memory);

// Peak resident memory of this process so far, in MiB.
double PeakMemoryMb();

// Tunes the C library's allocator, where it can be, to keep freed frame-sized blocks for reuse
// as a host's memory pool does, instead of returning them to the system after every render.
void KeepFreedMemoryPooled();

// Memory of `size` bytes (a multiple of 2 MiB) mapped straight from the system, outside the C
// library's heap, for frame-sized pixel buffers that are written whole: 2 MiB-aligned and asked for on
// large pages where the system has them (a few page faults instead of thousands). Being outside the
// heap, the large-page advice never reaches the heap's ordinary blocks, and unmapping gives the pages
// back at once. Null when refused. Released with UnmapPages and the same size.
void* MapPages(size_t size);
void UnmapPages(void* memory, size_t size);

// Whether the host's large buffers (pixel buffers, memory handles of 1 MiB and more) are mapped
// regions of their own, pooled when released. Under the address sanitizer they come from the heap at
// their own size instead, so that the sanitizer sees a read past a buffer's end or after its release.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPoolLargeMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kPoolLargeMemory = false;
#else
inline constexpr bool kPoolLargeMemory = true;
#endif
#else
inline constexpr bool kPoolLargeMemory = true;
#endif

} // namespace tessel::host
