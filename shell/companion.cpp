#include "shell/companion.h"

#include <cstddef>
#include <cstring>

#include "hostapi/names.h"
#include "shell/module_state.h"
#include "shell/platform.h"

namespace tessel {

namespace {

// ---- constants ------------------------------------------------------------------------------------

// Room for a library path including its terminating NUL; longer paths load nothing.
constexpr size_t kPathBufferSize = 300;
constexpr const char kUtilityLibraryName[] = TESSEL_UTILITY_LIBRARY_NAME;

// ---- helpers --------------------------------------------------------------------------------------

template <typename Fn>
Fn LookUp(void* library, const char* name) {
    return reinterpret_cast<Fn>(platform::LibraryEntry(library, name));
}

void ClearEntries(ModuleState& m) {
    m.about_dialog = nullptr;
    m.draw_logo = nullptr;
    m.draw_help = nullptr;
    m.show_help = nullptr;
}

} // namespace

// ---- entry points ---------------------------------------------------------------------------------

void LoadCompanionLibraries(PF_InData* in_data) {
    ModuleState& m = Module();
    // A second global set-up must not leak the libraries of the first.
    ReleaseCompanionLibraries();

    m.main_window = nullptr;
    if (in_data && in_data->utils && in_data->utils->get_platform_data) {
        void* window = nullptr;
        if (in_data->utils->get_platform_data(in_data->effect_ref, PF_PlatData_MAIN_WND, &window) ==
            PF_Err_NONE) {
            m.main_window = window;
        }
    }

    char own[kPathBufferSize];
    if (!platform::OwnLibraryPath(own, sizeof own)) return;
    const char* slash = platform::LastSeparator(own);
    // Only libraries in our own folder are loaded; without a folder there is nothing safe to load.
    if (!slash) return;
    const size_t folder_length = static_cast<size_t>(slash - own) + 1; // keeps the separator

    // The floating-point environment belongs to the host: library start-up code may change it.
    platform::FloatingPointState saved;
    platform::SaveFloatingPoint(saved);

    // The companion is named after us by the shared rule; a name too short for it has no companion.
    char companion[kPathBufferSize];
    memcpy(companion, own, folder_length);
    if (TesselCompanionName(own + folder_length, companion + folder_length, kPathBufferSize - folder_length)) {
        m.companion_library = platform::LoadLibraryAt(companion);
        if (m.companion_library)
            m.about_dialog = LookUp<AboutDialogFn>(m.companion_library, TESSEL_ENTRY_ABOUT_DIALOG);
    }

    if (folder_length + sizeof(kUtilityLibraryName) <= kPathBufferSize) {
        char utility[kPathBufferSize];
        memcpy(utility, own, folder_length);
        memcpy(utility + folder_length, kUtilityLibraryName, sizeof(kUtilityLibraryName));
        m.utility_library = platform::LoadLibraryAt(utility);
        if (m.utility_library) {
            if (!m.about_dialog) m.about_dialog = LookUp<AboutDialogFn>(m.utility_library, TESSEL_ENTRY_ABOUT_DIALOG);
            m.draw_logo = LookUp<DrawCRVLogoFn>(m.utility_library, TESSEL_ENTRY_DRAW_LOGO);
            m.draw_help = LookUp<DrawCRVHelpFn>(m.utility_library, TESSEL_ENTRY_DRAW_HELP);
            m.show_help = LookUp<ShowCRVHelpFn>(m.utility_library, TESSEL_ENTRY_SHOW_HELP);
        }
    }

    platform::RestoreFloatingPoint(saved);
}

void ReleaseCompanionLibraries() {
    ModuleState& m = Module();
    // Entries first: nothing may call into a library once it is on its way out.
    ClearEntries(m);
    if (m.companion_library) {
        platform::ReleaseLibrary(m.companion_library);
        m.companion_library = nullptr;
    }
    if (m.utility_library) {
        platform::ReleaseLibrary(m.utility_library);
        m.utility_library = nullptr;
    }
}

} // namespace tessel
