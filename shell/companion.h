// Companion libraries: CRVTessel.dll and ZQLUtils.dll beside the plug-in, both optional.
#pragma once

#include "hostapi/pf_effect.h"

namespace tessel {

// Global set-up: host main window, then both libraries and their entries.
void LoadCompanionLibraries(PF_InData* in_data);
// Global set-down: releases both libraries; every entry counts as absent afterwards.
void ReleaseCompanionLibraries();

} // namespace tessel
