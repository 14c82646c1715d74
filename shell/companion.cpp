#include "shell/companion.h"

#include "shell/module_state.h"

namespace tessel {

void LoadCompanionLibraries(PF_InData*) {}
void ReleaseCompanionLibraries() {}

} // namespace tessel
