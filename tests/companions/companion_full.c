/* A test stand-in for the plug-in's own companion library, CRVTessel.dll: it has the about box only,
   so that a test can tell which library the plug-in took each entry from. */
#include <fenv.h>
#include <string.h>

#include "call_record.h"

#define EXPORT __attribute__((visibility("default")))

/* Start-up code of a foreign library may leave the floating-point environment changed; this one does
   on purpose, so a test can see that the plug-in hands the host its environment back. */
__attribute__((constructor)) static void DisturbFloatingPoint(void) {
    fesetround(FE_UPWARD);
    feraiseexcept(FE_DIVBYZERO);
}

EXPORT int32_t AboutDialog(void* owner, const char* title, const char* text, int32_t product) {
    CompanionCall call;
    memset(&call, 0, sizeof(call));
    RecordText(call.entry, sizeof(call.entry), "AboutDialog");
    call.handle = owner;
    call.product = product;
    RecordText(call.title, sizeof(call.title), title);
    RecordText(call.text, sizeof(call.text), text);
    RecordCall(&call);
    ShowMessageBox(owner, title, text);
    return 0;
}
