/* Desktop services for the companion libraries on POSIX systems.

   On Windows a companion library shows its about box and opens the product help through the system.
   Elsewhere the host process stands in for those services: a host that offers them exports the
   function named PF_DESKTOP_ENTRY from its executable, and a library finds it in the process
   (dlsym(RTLD_DEFAULT, PF_DESKTOP_ENTRY)). Without it the services do nothing. The calls may come from
   any thread; each returns when the host has taken the request (a modal box: once it is closed). */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PF_Desktop {
    /* A message box with `title` and `text` owned by `owner`: the window the plug-in gave the library
       (the host's main window) or null. Returns 1 when shown. */
    int32_t (*message_box)(void* owner, const char* title, const char* text);
    /* Opens the help of product number `product`. Returns 1 when opened. */
    int32_t (*open_help)(int32_t product);
} PF_Desktop;

#define PF_DESKTOP_ENTRY "PF_HostDesktop"
typedef const PF_Desktop* (*PF_DesktopEntry)(void);

#ifdef __cplusplus
}
#endif
