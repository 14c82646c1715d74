/* Names the plug-in and its hosts share: the exported PiPL symbols and the companion libraries a
   plug-in looks for beside itself. Declared once here; both sides use these and spell none of them. */
#pragma once

#include <stddef.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The exported PiPL data: the resource bytes and their count (a uint32_t). The entry point's own name
   is not fixed here: the PiPL names it ('wx86'). */
#define TESSEL_PIPL_SYMBOL "TesselPiPL"
#define TESSEL_PIPL_SIZE_SYMBOL "TesselPiPLSize"

/* On Windows the PiPL is a resource of the library instead: this type, id and language, holding the
   PiPL data without the 16-byte header of the exported bytes. */
#define TESSEL_PIPL_RESOURCE_TYPE "PIPL"
#define TESSEL_PIPL_RESOURCE_ID 16000
#define TESSEL_PIPL_RESOURCE_LANGUAGE 1033

/* The utility library, found by this name in the plug-in's folder. */
#define TESSEL_UTILITY_LIBRARY_NAME "ZQLUtils.dll"

/* The companion library is named like the plug-in with the last three characters of its file name
   replaced: CRVTessel.AEX gives CRVTessel.dll. */
#define TESSEL_COMPANION_SUFFIX "dll"
#define TESSEL_COMPANION_SUFFIX_LENGTH 3

/* Entries looked up in the companion libraries (C linkage). */
#define TESSEL_ENTRY_ABOUT_DIALOG "AboutDialog"
#define TESSEL_ENTRY_DRAW_LOGO "DrawCRVLogo"
#define TESSEL_ENTRY_DRAW_HELP "DrawCRVHelp"
#define TESSEL_ENTRY_SHOW_HELP "ShowCRVHelp"

/* Writes the companion library's file name for the plug-in file name `plugin_name` (no folder) into
   `out`, which has room for `out_size` bytes with the terminating NUL. Returns 0 when the name has
   TESSEL_COMPANION_SUFFIX_LENGTH characters or fewer (nothing left to keep) or the result does not
   fit; 1 otherwise. */
static inline int TesselCompanionName(const char* plugin_name, char* out, size_t out_size) {
    const size_t length = strlen(plugin_name);
    if (length <= TESSEL_COMPANION_SUFFIX_LENGTH || length + 1 > out_size) return 0;
    memcpy(out, plugin_name, length - TESSEL_COMPANION_SUFFIX_LENGTH);
    memcpy(out + length - TESSEL_COMPANION_SUFFIX_LENGTH, TESSEL_COMPANION_SUFFIX, TESSEL_COMPANION_SUFFIX_LENGTH + 1);
    return 1;
}

#ifdef __cplusplus
}
#endif
