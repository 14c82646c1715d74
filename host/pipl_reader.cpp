// Reading the PiPL bytes a plug-in exports (layout: resources/pipl.h; the host keeps its own reader
// so that it checks the plug-in rather than sharing its code).
#include <cstring>

#include "host/host.h"

namespace tessel::host {
namespace {

// A bounds-checked little-endian cursor: at is the offset of the next read and size the end limit,
// which ParsePiPL narrows to the end of the declared data.
struct Reader {
    const uint8_t* bytes;
    size_t size;
    size_t at = 0;

    [[noreturn]] void Fail(const std::string& what) const {
        throw HostError("malformed PiPL at byte " + std::to_string(at) + ": " + what);
    }
    void Need(size_t n, const char* what) const {
        // Written as size - at rather than at + n so that a huge n cannot wrap around; this needs
        // at <= size, which every advance keeps.
        if (n > size - at) Fail(std::string("truncated ") + what);
    }
    uint32_t U32(const char* what) {
        Need(4, what);
        uint32_t v = 0;
        // Least significant byte first: bytes 01 00 00 00 give 1.
        for (int k = 0; k < 4; ++k) v |= uint32_t(bytes[at + k]) << (8 * k);
        at += 4;
        return v;
    }
    uint16_t U16(const char* what) {
        Need(2, what);
        const uint16_t v = uint16_t(bytes[at] | bytes[at + 1] << 8);
        at += 2;
        return v;
    }
};

// Most significant byte first, so code 0x41424344 gives "ABCD", the form the keys are compared in
// below.
std::string CodeString(uint32_t code) {
    std::string s(4, ' ');
    for (int k = 0; k < 4; ++k) s[size_t(k)] = char((code >> (24 - 8 * k)) & 0xFF);
    return s;
}

uint32_t Word(const PiPLProperty& p) {
    if (p.data.size() < 4) throw HostError("PiPL property '" + p.key + "' holds fewer than 4 bytes");
    return uint32_t(p.data[0]) | uint32_t(p.data[1]) << 8 | uint32_t(p.data[2]) << 16 | uint32_t(p.data[3]) << 24;
}

std::string Counted(const PiPLProperty& p) {
    // The first byte is the length: {3,'a','b','c'} gives "abc", while a length of 5 with three
    // bytes behind it throws.
    if (p.data.empty() || size_t(p.data[0]) + 1 > p.data.size())
        throw HostError("PiPL property '" + p.key + "' holds a bad counted string");
    return std::string(reinterpret_cast<const char*>(p.data.data() + 1), p.data[0]);
}

std::string Terminated(const PiPLProperty& p) {
    // The zero found inside the data guarantees that the std::string constructor stops within the
    // vector.
    const void* nul = std::memchr(p.data.data(), 0, p.data.size());
    if (!nul) throw HostError("PiPL property '" + p.key + "' holds an unterminated string");
    return std::string(reinterpret_cast<const char*>(p.data.data()));
}

} // namespace

PiPLInfo ParsePiPL(const uint8_t* bytes, size_t size) {
    if (!bytes) throw HostError("no PiPL bytes");
    Reader r{bytes, size};
    PiPLInfo info;
    r.Need(4, "resource header");
    // The type is copied as raw bytes, without the byte-order conversion the later fields get.
    info.resource_type.assign(reinterpret_cast<const char*>(bytes), 4);
    r.at = 4;
    info.resource_id = int32_t(r.U32("resource id"));
    info.language = int32_t(r.U32("language"));
    const uint32_t data_size = r.U32("data size");
    // Compared against the bytes left so the sum cannot overflow; narrowing size keeps every
    // property read inside the declared data.
    if (data_size > size - r.at) r.Fail("data size " + std::to_string(data_size) + " runs past the end");
    r.size = r.at + data_size;

    info.format_version = int16_t(r.U16("format version"));
    r.U32("reserved");
    // The count is not trusted, but each pass reads at least 16 bytes or throws, so a huge count
    // ends in a truncation error.
    const uint32_t count = r.U32("property count");
    for (uint32_t k = 0; k < count; ++k) {
        PiPLProperty p;
        p.vendor = CodeString(r.U32("property vendor"));
        p.key = CodeString(r.U32("property key"));
        p.id = int32_t(r.U32("property id"));
        const uint32_t length = r.U32("property length");
        r.Need(length, "property data");
        p.data.assign(bytes + r.at, bytes + r.at + length);
        r.at += length;
        info.properties.push_back(std::move(p));
    }
    // The declared data must be used up exactly.
    if (r.at != r.size) r.Fail(std::to_string(r.size - r.at) + " bytes after the last property");

    // Unknown keys stay only in properties; when a key repeats, the later property wins.
    for (const PiPLProperty& p : info.properties) {
        if (p.key == "kind") info.kind = CodeString(Word(p));
        else if (p.key == "name") info.name = Counted(p);
        else if (p.key == "catg") info.category = Counted(p);
        else if (p.key == "wx86") info.entry_name = Terminated(p);
        else if (p.key == "eMNA") info.match_name = Counted(p);
        else if (p.key == "ePVR") {
            // High half major, low half minor: 0x00020001 gives 2 and 1.
            info.pipl_version_major = uint16_t(Word(p) >> 16);
            info.pipl_version_minor = uint16_t(Word(p) & 0xFFFF);
        } else if (p.key == "eSVR") {
            info.spec_version_major = uint16_t(Word(p) >> 16);
            info.spec_version_minor = uint16_t(Word(p) & 0xFFFF);
        } else if (p.key == "eVER") info.effect_version = Word(p);
        else if (p.key == "eINF") {
            if (p.data.size() < 2) throw HostError("PiPL property 'eINF' holds fewer than 2 bytes");
            info.info_flags = uint16_t(p.data[0] | p.data[1] << 8);
        } else if (p.key == "eGLO") info.global_out_flags = Word(p);
        else if (p.key == "aeFL") info.ae_flags = Word(p);
    }
    return info;
}

} // namespace tessel::host
