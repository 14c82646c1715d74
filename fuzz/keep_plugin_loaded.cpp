// libFuzzer's set-up for the targets that render through the emulated host and need nothing else
// prepared: the plug-in stays loaded for the whole run (see KeepPluginLoaded).
#include "fuzz/fuzz_host.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tessel::fuzz::KeepPluginLoaded();
    return 0;
}
