// The platform beneath the shell: the library's own file, the companion libraries, the floating-point
// environment and the Info strip's drawing. Each platform has one implementation of this header
// (platform_posix.cpp, platform_windows.cpp); nothing else in the plug-in calls the system itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostapi/pf_events.h"

namespace tessel::platform {

// ---- own file and libraries -----------------------------------------------------------------------
// The module handle is recorded at load by the library's load-time hook (ModuleState::module_handle).

// Our own file as an absolute path in `path`, NUL-terminated; false when it cannot be found or does not
// fit `capacity` bytes.
bool OwnLibraryPath(char* path, size_t capacity);
// The last folder separator in `path`, or null when the path names no folder.
const char* LastSeparator(const char* path);
// Loads the library at an absolute path, resolving its own dependencies from its folder and the
// system's; null when the path is not absolute, the file is missing or it does not load.
void* LoadLibraryAt(const char* path);
// An exported entry of a loaded library; null when absent.
void* LibraryEntry(void* library, const char* name);
void ReleaseLibrary(void* library);

// ---- floating-point environment ---------------------------------------------------------------------
// The host's floating-point settings, saved around code that may change them (library start-up code).
struct FloatingPointState {
    alignas(16) unsigned char bytes[64];
};
void SaveFloatingPoint(FloatingPointState& state);
// Clears pending exceptions and puts the saved settings back.
void RestoreFloatingPoint(const FloatingPointState& state);

// ---- Info strip drawing ---------------------------------------------------------------------------
// A drawing surface is what the host's drawing query gives for a control's port: the platform's device
// context. The companion libraries draw their buttons on the same surface.

// The surface behind the host's answer; null when the host gave none the strip can draw on.
void* DrawingSurface(void* host_answer);
// Creates a font for the request; null on failure. Delete it with DeleteDrawObject.
PF_DrawObject CreateStripFont(void* surface, const PF_FontSpec& font_request);
// Selects an object into the surface; returns the one it replaces.
PF_DrawObject SelectDrawObject(void* surface, PF_DrawObject object);
void DeleteDrawObject(void* surface, PF_DrawObject object);
// Sets the text alignment (PF_TA_* flags); returns the previous one.
uint32_t SetTextAlignment(void* surface, uint32_t alignment);
// Writes `length` characters at (x, y) in the surface's text colour and background mode.
void WriteText(void* surface, int32_t x, int32_t y, const char* text, int32_t length);
// The colour of the surface's pixel at (x, y), 0x00BBGGRR.
PF_ColorRef PixelColour(void* surface, int32_t x, int32_t y);

} // namespace tessel::platform
