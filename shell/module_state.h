// Module-wide state: one copy per loaded library, shared by every instance of the effect.
#pragma once

#include <atomic>
#include <cstdint>

#include "hostapi/pf_events.h"

namespace tessel {

// Entries of the companion libraries (C linkage, exported by name). The buttons draw on the Info
// strip's drawing surface (platform.h).
extern "C" {
typedef int32_t (*AboutDialogFn)(void* owner, const char* title, const char* text, int32_t product);
typedef int32_t (*DrawCRVLogoFn)(void* surface, int32_t x, int32_t y); // returns width
typedef int32_t (*DrawCRVHelpFn)(void* surface, int32_t x, int32_t y, uint32_t background);
typedef int32_t (*ShowCRVHelpFn)(int32_t product);
}

inline constexpr int32_t kProductNumber = 70;
inline constexpr uint32_t kHelpWidthQueryBackground = 0x8000000F;

struct ModuleState {
    void* module_handle = nullptr; // an address inside this library, recorded at load
    void* main_window = nullptr;   // owner of the about box
    void* companion_library = nullptr; // CRVTessel.dll
    void* utility_library = nullptr;   // ZQLUtils.dll
    AboutDialogFn about_dialog = nullptr;
    DrawCRVLogoFn draw_logo = nullptr;
    DrawCRVHelpFn draw_help = nullptr;
    ShowCRVHelpFn show_help = nullptr;
    // 70 once the parameters are registered. Every instance's parameter set-up writes it, and renders
    // of other instances may read it on other threads at the same time.
    std::atomic<int32_t> param_count{0};
    int32_t refresh_budget = 6; // honoured PF_Cmd_UPDATE_PARAMS_UI commands left
};

ModuleState& Module();

// Shows the about box through the companion libraries' AboutDialog (nothing when absent).
void ShowAboutBox();

} // namespace tessel
