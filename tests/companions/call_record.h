/* Call records of the test companion libraries. Each library keeps its own list of the calls the
   plug-in made into it; a test opens the already loaded library again (RTLD_NOLOAD) and reads the list
   through the Test* functions below. */
#ifndef TESSEL_TESTS_COMPANIONS_CALL_RECORD_H
#define TESSEL_TESTS_COMPANIONS_CALL_RECORD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CompanionCall {
    char entry[16];      /* "AboutDialog", "DrawCRVLogo", "DrawCRVHelp", "ShowCRVHelp" */
    const void* handle;  /* owner window (AboutDialog) or drawing context (the two buttons) */
    int32_t x, y;        /* button position */
    uint32_t background; /* DrawCRVHelp's background colour */
    int32_t product;     /* AboutDialog, ShowCRVHelp */
    char title[64];      /* AboutDialog's title, cut to fit */
    char text[512];      /* AboutDialog's text, cut to fit */
} CompanionCall;

/* Exported by every test companion library. */
typedef int32_t (*TestCallCountFn)(void);
typedef int32_t (*TestGetCallFn)(int32_t i, CompanionCall* out); /* 0 when i is out of range */
typedef void (*TestClearCallsFn)(void);
typedef void (*TestSetButtonWidthsFn)(int32_t logo, int32_t help);

/* Inside the libraries. */
void RecordCall(const CompanionCall* call);
void RecordText(char* dst, int32_t capacity, const char* src);
int32_t LogoWidthSetting(void);
int32_t HelpWidthSetting(void);
/* The host's desktop services (hostapi/pf_desktop.h); nothing happens when the host offers none. */
void ShowMessageBox(void* owner, const char* title, const char* text);
void OpenProductHelp(int32_t product);

#ifdef __cplusplus
}
#endif

#endif
