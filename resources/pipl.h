// The plug-in property list (PiPL): what a host reads from the library, before it ever calls `main`,
// to list and register the effect.
//
// On this platform the resource travels as exported data rather than in a resource section: the
// library exports two C-linkage data symbols with default visibility, named in hostapi/names.h,
//
//   TESSEL_PIPL_SYMBOL       kPiPLTotalSize bytes: the resource header, then the PiPL itself
//   TESSEL_PIPL_SIZE_SYMBOL  uint32_t, the number of bytes of the first
//
// and a host finds them with dlsym. All integers are little-endian and stored unaligned (read them
// with memcpy). A four-character code 'abcd' is the 32-bit integer a << 24 | b << 16 | c << 8 | d
// (so its bytes read "dcba" in the file, as in the host's own compiled resources).
//
// Resource header, 16 bytes:
//   offset 0   char[4]  resource type "PIPL", in reading order
//   offset 4   int32    resource id 16000
//   offset 8   int32    language 1033
//   offset 12  uint32   size of the PiPL data that follows
// PiPL data:
//   int16   1                       format version
//   int32   0                       reserved
//   int32   number of properties    (11)
//   then per property:
//   uint32  vendor code             ('8BIM')
//   uint32  key code                ('kind', 'name', ...)
//   int32   property id             (0)
//   int32   length of the data in bytes, a multiple of 4
//   data, zero-padded to `length`
//
// Properties, in order, and how their data is encoded:
//   'kind'  uint32 code 'eFKT' (an effect)
//   'name'  counted string (one length byte, then the characters): "Tessel"
//   'catg'  counted string: "Corvane Effect"
//   'wx86'  NUL-terminated string: "main" (the entry point's symbol name)
//   'ePVR'  uint32 2 << 16 | 0     (PiPL version 2.0: major in the high word)
//   'eSVR'  uint32 12 << 16 | 10   (effect interface version 12.10)
//   'eVER'  uint32 0x00080600      (the version word)
//   'eINF'  uint16 3
//   'eGLO'  uint32 0x06008454      (the global out-flags word)
//   'eMNA'  counted string: "ADBE CRV Tessel" (match name)
//   'aeFL'  uint32 0
#pragma once

#include <cstdint>

#include "hostapi/names.h"

namespace tessel {

inline constexpr char kPiPLResourceType[] = TESSEL_PIPL_RESOURCE_TYPE;
inline constexpr int32_t kPiPLResourceId = TESSEL_PIPL_RESOURCE_ID;
inline constexpr int32_t kPiPLLanguage = TESSEL_PIPL_RESOURCE_LANGUAGE;
inline constexpr uint32_t kPiPLHeaderSize = 16;
inline constexpr uint32_t kPiPLTotalSize = 278; // header and data; checked against the builder

inline constexpr uint32_t kEffectVersion = 0x00080600; // 1.0, revision 0, release, build 0
inline constexpr uint32_t kGlobalOutFlags = 0x06008454;

inline constexpr char kEffectName[] = "Tessel";
inline constexpr char kEffectCategory[] = "Corvane Effect";
inline constexpr char kEffectMatchName[] = "ADBE CRV Tessel";
inline constexpr char kEntryPointName[] = "main";

// The exported bytes, wrapped in a record so the whole array can be built at compile time.
struct PiPLResource {
    unsigned char bytes[kPiPLTotalSize];
};

} // namespace tessel

// The identifiers are the exported names of hostapi/names.h; a host test loads them by those names.
// On Windows the PiPL travels as a real resource (type "PIPL", id 16000, language 1033) made from
// these same bytes without the 16-byte header (resources/windows/pipl_rc.cpp); the symbols stay inside.
#ifdef _WIN32
#define TESSEL_PIPL_EXPORT
#else
#define TESSEL_PIPL_EXPORT __attribute__((visibility("default")))
#endif
extern "C" {
TESSEL_PIPL_EXPORT extern const tessel::PiPLResource TesselPiPL;
TESSEL_PIPL_EXPORT extern const uint32_t TesselPiPLSize;
}
