/*
 * Builds the plug-in property list byte by byte in constexpr functions and exports the result as a
 * C-linkage array together with its size. PiPLBytes is a fixed-capacity little-endian writer.
 * Begin writes a property's vendor, key, id and a placeholder length; the property writers append
 * data; Finish pads to four bytes and patches the length. Build lays down the 16-byte resource
 * header and the PiPL header, then the eleven properties in order, and finally patches the data
 * size at offset 12. The static checks compare the built length with kPiPLTotalSize, so changing
 * any property also means updating that constant.
 */
#include "resources/pipl.h"

#include <array>
#include <cstddef>
#include <utility>

namespace tessel {
namespace {

// ---- builder ------------------------------------------------------------------------------------
// The bytes are put together at compile time so the exported array is plain read-only data.

constexpr size_t kCapacity = 512;

struct PiPLBytes {
    std::array<unsigned char, kCapacity> b{};
    size_t n = 0;

    // Keeps only the low byte; U16 and U32 call this from the low byte up, which makes every
    // integer little-endian.
    constexpr void Byte(uint32_t v) { b[n++] = static_cast<unsigned char>(v & 0xFF); }
    constexpr void U16(uint32_t v) {
        Byte(v);
        Byte(v >> 8);
    }
    constexpr void U32(uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    // Example: 5 bytes after `start` get 3 zero bytes; 8 bytes get none.
    constexpr void Pad4(size_t start) {
        while ((n - start) % 4 != 0) Byte(0);
    }
};

constexpr uint32_t Code(const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}

constexpr size_t Length(const char* s) {
    size_t k = 0;
    while (s[k] != '\0') ++k;
    return k;
}

// Starts a property; returns where its length field sits so Finish can fill it in.
constexpr size_t Begin(PiPLBytes& p, const char (&key)[5]) {
    p.U32(Code("8BIM"));
    p.U32(Code(key));
    p.U32(0);
    // The length field's position is recorded before its zero placeholder is written, so Finish
    // can overwrite it.
    size_t at = p.n;
    p.U32(0);
    return at;
}

constexpr void Finish(PiPLBytes& p, size_t length_at) {
    // The length counts only the data after the length field, padding included. Example: a counted
    // string of 6 characters is 7 bytes, padded to 8, so the length is 8.
    size_t data_start = length_at + 4;
    p.Pad4(data_start);
    uint32_t length = static_cast<uint32_t>(p.n - data_start);
    for (int k = 0; k < 4; ++k) p.b[length_at + k] = static_cast<unsigned char>((length >> (8 * k)) & 0xFF);
}

constexpr void Word32(PiPLBytes& p, const char (&key)[5], uint32_t v) {
    size_t at = Begin(p, key);
    p.U32(v);
    Finish(p, at);
}

constexpr void Counted(PiPLBytes& p, const char (&key)[5], const char* s) {
    size_t at = Begin(p, key);
    size_t len = Length(s);
    p.Byte(static_cast<uint32_t>(len));
    for (size_t k = 0; k < len; ++k) p.Byte(uint8_t(s[k]));
    Finish(p, at);
}

constexpr void Terminated(PiPLBytes& p, const char (&key)[5], const char* s) {
    size_t at = Begin(p, key);
    for (size_t k = 0, len = Length(s); k < len; ++k) p.Byte(uint8_t(s[k]));
    // The terminating NUL counts toward the length before padding.
    p.Byte(0);
    Finish(p, at);
}

constexpr PiPLBytes Build() {
    PiPLBytes p;
    // The resource type is written as its characters in reading order, not as a packed code.
    for (int k = 0; k < 4; ++k) p.Byte(uint8_t(kPiPLResourceType[k]));
    p.U32(static_cast<uint32_t>(kPiPLResourceId));
    p.U32(static_cast<uint32_t>(kPiPLLanguage));
    p.U32(0); // data size, filled in below

    p.U16(1);  // format version
    p.U32(0);  // reserved
    // The count is written by hand and must match the number of properties written below.
    p.U32(11); // properties

    Word32(p, "kind", Code("eFKT"));
    Counted(p, "name", kEffectName);
    Counted(p, "catg", kEffectCategory);
    Terminated(p, "wx86", kEntryPointName);
    Word32(p, "ePVR", 2u << 16 | 0u);
    Word32(p, "eSVR", 12u << 16 | 10u);
    Word32(p, "eVER", kEffectVersion);
    {
        size_t at = Begin(p, "eINF");
        // eINF holds two bytes, which Finish pads to four.
        p.U16(3);
        Finish(p, at);
    }
    Word32(p, "eGLO", kGlobalOutFlags);
    Counted(p, "eMNA", kEffectMatchName);
    Word32(p, "aeFL", 0);

    // The data size excludes the 16-byte resource header and is patched at offset 12, the header's
    // last field.
    uint32_t data_size = static_cast<uint32_t>(p.n - kPiPLHeaderSize);
    for (int k = 0; k < 4; ++k) p.b[12 + k] = static_cast<unsigned char>((data_size >> (8 * k)) & 0xFF);
    return p;
}

constexpr PiPLBytes kBuilt = Build();
// kBuilt is checked both against the capacity and against the declared total, so MakeResource
// copies exactly the built bytes.
static_assert(kBuilt.n < kCapacity);

static_assert(kBuilt.n == kPiPLTotalSize, "kPiPLTotalSize must match the built PiPL");

constexpr PiPLResource MakeResource() {
    PiPLResource r{};
    for (size_t k = 0; k < kPiPLTotalSize; ++k) r.bytes[k] = kBuilt.b[k];
    return r;
}

} // namespace
} // namespace tessel

// Exported for the host; see the layout in the header.
extern "C" {
// constinit requires the array to be filled at compile time, so it is plain read-only data with no
// start-up code.
constinit const tessel::PiPLResource TesselPiPL = tessel::MakeResource();
constinit const uint32_t TesselPiPLSize = tessel::kPiPLTotalSize;
}
