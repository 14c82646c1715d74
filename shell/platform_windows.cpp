// The platform layer on Windows: the module handle from DllMain, GetModuleFileName and LoadLibraryEx
// for the libraries, the runtime's floating-point control word, and GDI for the Info strip, whose
// drawing surface is the device context the host hands out.
#ifdef _WIN32

#include <windows.h>

#include <float.h>

#include <cstring>

#include "shell/module_state.h"
#include "shell/platform.h"

// Load-time hook: the runtime's library start-up calls it. On process attach it records the
// library's own instance handle; it succeeds for every reason and does nothing on detach.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) tessel::Module().module_handle = instance;
    return TRUE;
}

namespace tessel::platform {

// ---- own file and libraries -----------------------------------------------------------------------

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A drive path ("C:\...") or a network path ("\\server\..."): nothing a search order could redirect.
bool IsAbsolute(const char* path) {
    const bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                       path[1] == ':' && IsSeparator(path[2]);
    return drive || (IsSeparator(path[0]) && IsSeparator(path[1]));
}

} // namespace

bool OwnLibraryPath(char* path, size_t capacity) {
    const auto module = static_cast<HMODULE>(Module().module_handle);
    if (!module || capacity == 0 || capacity > MAXDWORD) return false;
    const DWORD length = GetModuleFileNameA(module, path, static_cast<DWORD>(capacity));
    // A full buffer means the name was cut short.
    if (length == 0 || length >= capacity) return false;
    return true;
}

const char* LastSeparator(const char* path) {
    const char* last = nullptr;
    for (const char* c = path; *c != '\0'; ++c) {
        if (IsSeparator(*c)) last = c;
    }
    return last;
}

void* LoadLibraryAt(const char* path) {
    if (!IsAbsolute(path)) return nullptr;
    // A missing or broken library must not make the system show a dialog box inside the host.
    DWORD old_mode = 0;
    const BOOL mode_set = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_mode);
    // The library's own dependencies come from its folder and the system folder, never from the
    // host's current folder or PATH.
    HMODULE library = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (mode_set) SetThreadErrorMode(old_mode, nullptr);
    return library;
}

void* LibraryEntry(void* library, const char* name) {
    if (!library) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void ReleaseLibrary(void* library) {
    if (library) FreeLibrary(static_cast<HMODULE>(library));
}

// ---- floating-point environment ---------------------------------------------------------------------
// The control word: exception masks, rounding, denormal handling, and on x86 the x87 precision.

namespace {
#ifdef _MCW_PC
constexpr unsigned kControlMask = _MCW_EM | _MCW_RC | _MCW_DN | _MCW_PC;
#else
constexpr unsigned kControlMask = _MCW_EM | _MCW_RC | _MCW_DN;
#endif
} // namespace

void SaveFloatingPoint(FloatingPointState& state) {
    const unsigned control = _controlfp(0, 0);
    std::memcpy(state.bytes, &control, sizeof control);
}

void RestoreFloatingPoint(const FloatingPointState& state) {
    unsigned control = 0;
    std::memcpy(&control, state.bytes, sizeof control);
    _clearfp();
    _controlfp(control, kControlMask);
}

// ---- Info strip drawing ---------------------------------------------------------------------------

namespace {
HDC Dc(void* surface) { return static_cast<HDC>(surface); }
} // namespace

void* DrawingSurface(void* host_answer) { return host_answer; }

PF_DrawObject CreateStripFont(void*, const PF_FontSpec& f) {
    char face[LF_FACESIZE] = {};
    static_assert(sizeof(f.face) >= 1);
    std::memcpy(face, f.face, (sizeof(f.face) < sizeof(face) ? sizeof(f.face) : sizeof(face)) - 1);
    return CreateFontA(f.height, f.width, f.escapement, f.orientation, f.weight, f.italic, f.underline,
                       f.strike_out, f.char_set, f.out_precision, f.clip_precision, f.quality,
                       f.pitch_and_family, face);
}

PF_DrawObject SelectDrawObject(void* surface, PF_DrawObject object) {
    return SelectObject(Dc(surface), static_cast<HGDIOBJ>(object));
}

void DeleteDrawObject(void*, PF_DrawObject object) { DeleteObject(static_cast<HGDIOBJ>(object)); }

uint32_t SetTextAlignment(void* surface, uint32_t alignment) { return SetTextAlign(Dc(surface), alignment); }

void WriteText(void* surface, int32_t x, int32_t y, const char* text, int32_t length) {
    TextOutA(Dc(surface), x, y, text, length);
}

PF_ColorRef PixelColour(void* surface, int32_t x, int32_t y) { return GetPixel(Dc(surface), x, y); }

} // namespace tessel::platform

#endif // _WIN32
