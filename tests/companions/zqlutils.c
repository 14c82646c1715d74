/* A test stand-in for the maker's utility library, ZQLUtils.dll: about box, logo and help buttons and
   the product help, each recording its call. The buttons draw nothing themselves; they report the
   widths a test set (40 and 20 by default), with or without a drawing context. */
#include <string.h>

#include "call_record.h"

#define EXPORT __attribute__((visibility("default")))

static CompanionCall NewCall(const char* entry) {
    CompanionCall call;
    memset(&call, 0, sizeof(call));
    RecordText(call.entry, sizeof(call.entry), entry);
    return call;
}

EXPORT int32_t AboutDialog(void* owner, const char* title, const char* text, int32_t product) {
    CompanionCall call = NewCall("AboutDialog");
    call.handle = owner;
    call.product = product;
    RecordText(call.title, sizeof(call.title), title);
    RecordText(call.text, sizeof(call.text), text);
    RecordCall(&call);
    return 0;
}

EXPORT int32_t DrawCRVLogo(void* dc, int32_t x, int32_t y) {
    CompanionCall call = NewCall("DrawCRVLogo");
    call.handle = dc;
    call.x = x;
    call.y = y;
    RecordCall(&call);
    return LogoWidthSetting();
}

EXPORT int32_t DrawCRVHelp(void* dc, int32_t x, int32_t y, uint32_t background) {
    CompanionCall call = NewCall("DrawCRVHelp");
    call.handle = dc;
    call.x = x;
    call.y = y;
    call.background = background;
    RecordCall(&call);
    return HelpWidthSetting();
}

EXPORT int32_t ShowCRVHelp(int32_t product) {
    CompanionCall call = NewCall("ShowCRVHelp");
    call.product = product;
    RecordCall(&call);
    return 0;
}
