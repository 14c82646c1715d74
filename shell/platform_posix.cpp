// The platform layer on POSIX systems: dladdr and dlopen for the libraries, <fenv.h> for the
// floating-point environment, and the host's drawing context record for the Info strip.
#ifndef _WIN32

#include <dlfcn.h>
#include <fenv.h>
#include <limits.h>
#include <stdlib.h>

#include <cstring>

#include "shell/module_state.h"
#include "shell/platform.h"

namespace tessel {
namespace {

// Load-time hook: the runtime runs it when the library is mapped. It records where the library sits,
// which the companion loader needs to find the library's own file.
__attribute__((constructor)) void RecordModuleHandle() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&RecordModuleHandle), &info) != 0) Module().module_handle = info.dli_fbase;
}

} // namespace

namespace platform {

// ---- own file and libraries -----------------------------------------------------------------------

bool OwnLibraryPath(char* path, size_t capacity) {
    Dl_info info{};
    if (!Module().module_handle || dladdr(Module().module_handle, &info) == 0 || !info.dli_fname) return false;
    char resolved[PATH_MAX];
    if (!realpath(info.dli_fname, resolved)) return false;
    const size_t length = strlen(resolved);
    if (length >= capacity) return false;
    memcpy(path, resolved, length + 1);
    return true;
}

const char* LastSeparator(const char* path) { return strrchr(path, '/'); }

void* LoadLibraryAt(const char* path) {
    if (path[0] != '/') return nullptr; // a bare name would search the library path
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* LibraryEntry(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }

void ReleaseLibrary(void* library) {
    if (library) dlclose(library);
}

// ---- floating-point environment ---------------------------------------------------------------------

static_assert(sizeof(fenv_t) <= sizeof(FloatingPointState::bytes));

void SaveFloatingPoint(FloatingPointState& state) {
    fenv_t env;
    fegetenv(&env);
    memcpy(state.bytes, &env, sizeof env);
}

void RestoreFloatingPoint(const FloatingPointState& state) {
    fenv_t env;
    memcpy(&env, state.bytes, sizeof env);
    fesetenv(&env);
    feclearexcept(FE_ALL_EXCEPT);
}

// ---- Info strip drawing ---------------------------------------------------------------------------
// Here the host hands out a PF_DrawContext: its own table of drawing calls.

namespace {
PF_DrawContext* Context(void* surface) { return static_cast<PF_DrawContext*>(surface); }
} // namespace

void* DrawingSurface(void* host_answer) {
    PF_DrawContext* dc = Context(host_answer);
    if (!dc || !dc->create_font || !dc->select_object || !dc->delete_object || !dc->set_text_align ||
        !dc->text_out || !dc->get_pixel) {
        return nullptr;
    }
    return dc;
}

PF_DrawObject CreateStripFont(void* surface, const PF_FontSpec& font_request) {
    return Context(surface)->create_font(Context(surface)->refcon, &font_request);
}

PF_DrawObject SelectDrawObject(void* surface, PF_DrawObject object) {
    return Context(surface)->select_object(Context(surface)->refcon, object);
}

void DeleteDrawObject(void* surface, PF_DrawObject object) {
    Context(surface)->delete_object(Context(surface)->refcon, object);
}

uint32_t SetTextAlignment(void* surface, uint32_t alignment) {
    return Context(surface)->set_text_align(Context(surface)->refcon, alignment);
}

void WriteText(void* surface, int32_t x, int32_t y, const char* text, int32_t length) {
    Context(surface)->text_out(Context(surface)->refcon, x, y, text, length);
}

PF_ColorRef PixelColour(void* surface, int32_t x, int32_t y) {
    return Context(surface)->get_pixel(Context(surface)->refcon, x, y);
}

} // namespace platform
} // namespace tessel

#endif // !_WIN32
