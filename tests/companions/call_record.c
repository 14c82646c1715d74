/* The call list shared by the test companion libraries (compiled into each one separately). */
#define _GNU_SOURCE /* RTLD_DEFAULT */
#include "call_record.h"

#include <dlfcn.h>
#include <string.h>

#include "hostapi/pf_desktop.h"

/* The Test* entries must be visible so that a test can find them with dlsym. */
#define EXPORT __attribute__((visibility("default")))

enum { kMaxCalls = 64 };

static CompanionCall calls[kMaxCalls];
/* Keeps counting past kMaxCalls, so a test can see that calls were dropped. */
static int32_t call_count;
/* Button widths a test can change; 40 and 20 until then. */
static int32_t logo_width = 40;
static int32_t help_width = 20;

void RecordCall(const CompanionCall* call) {
    /* Calls past the list's end are counted but not kept. */
    if (call_count < kMaxCalls) calls[call_count] = *call;
    ++call_count;
}

/* Copies at most capacity - 1 characters and always ends with '\0', so capacity must be at least
   1. A null src gives an empty string. For example, "AboutDialog" (11 characters) fits in 16. */
void RecordText(char* dst, int32_t capacity, const char* src) {
    int32_t i = 0;
    if (src) {
        for (; src[i] != '\0' && i + 1 < capacity; ++i) dst[i] = src[i];
    }
    dst[i] = '\0';
}

static const PF_Desktop* Desktop(void) {
    /* The host's entry is looked up among the already loaded symbols on each call. When it is
       absent, the result is NULL and both services do nothing. */
    PF_DesktopEntry entry = (PF_DesktopEntry)dlsym(RTLD_DEFAULT, PF_DESKTOP_ENTRY);
    return entry ? entry() : NULL;
}

void ShowMessageBox(void* owner, const char* title, const char* text) {
    const PF_Desktop* desktop = Desktop();
    if (desktop && desktop->message_box) desktop->message_box(owner, title, text);
}

void OpenProductHelp(int32_t product) {
    const PF_Desktop* desktop = Desktop();
    if (desktop && desktop->open_help) desktop->open_help(product);
}

int32_t LogoWidthSetting(void) { return logo_width; }
int32_t HelpWidthSetting(void) { return help_width; }

EXPORT int32_t TestCallCount(void) { return call_count; }

EXPORT int32_t TestGetCall(int32_t i, CompanionCall* out) {
    /* call_count can exceed the stored entries, so both bounds are checked. */
    if (i < 0 || i >= call_count || i >= kMaxCalls) return 0;
    *out = calls[i];
    return 1;
}

EXPORT void TestClearCalls(void) {
    /* The stored calls are zeroed along with the count. */
    memset(calls, 0, sizeof(calls));
    call_count = 0;
}

EXPORT void TestSetButtonWidths(int32_t logo, int32_t help) {
    logo_width = logo;
    help_width = help;
}
