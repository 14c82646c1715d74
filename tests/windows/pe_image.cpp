/*
 * Reads a whole PE file into memory and walks its headers with a Reader that decodes little-endian
 * fields and maps relative virtual addresses to file offsets through the section table.
 * Out-of-range reads return zero and record only the first error, so ReadPeImage parses straight
 * through and checks the error once at the end. Exports, imported DLL names and the three-level
 * resource tree are collected into the PeImage.
 */
#include "windows/pe_image.h"

#include <fstream>
#include <iterator>

namespace tessel::test {
namespace {

struct Section {
    uint32_t virtual_address, virtual_size, raw_offset, raw_size;
};

struct Reader {
    std::vector<uint8_t> bytes;
    std::vector<Section> sections;
    std::string error;

    // Checks at <= size first and then compares n with size - at, so a huge at or n cannot
    // overflow a sum.
    bool Has(uint64_t at, uint64_t n) const { return at <= bytes.size() && n <= bytes.size() - at; }
    uint32_t U(uint64_t at, int n) {
        if (!Has(at, uint64_t(n))) {
            if (error.empty()) error = "truncated at byte " + std::to_string(at);
            return 0;
        }
        uint32_t v = 0;
        // Byte k lands at bits 8k; for example, bytes 4D 5A read with n = 2 give 0x5A4D.
        for (int k = 0; k < n; ++k) v |= uint32_t(bytes[at + k]) << (8 * k);
        return v;
    }
    uint32_t U16(uint64_t at) { return U(at, 2); }
    uint32_t U32(uint64_t at) { return U(at, 4); }
    // File offset of a relative virtual address; 0 with the error set when no section holds it.
    uint64_t Offset(uint32_t rva) {
        for (const Section& s : sections) {
            // A section spans the larger of its virtual and raw sizes, so an address in either
            // part maps; reads past the file's end are then caught by Has.
            const uint32_t size = s.virtual_size > s.raw_size ? s.virtual_size : s.raw_size;
            if (rva >= s.virtual_address && rva - s.virtual_address < size) return uint64_t(s.raw_offset) + (rva - s.virtual_address);
        }
        if (error.empty()) error = "address " + std::to_string(rva) + " lies in no section";
        return 0;
    }
    std::string CString(uint64_t at) {
        std::string s;
        while (Has(at, 1) && bytes[at] != 0 && s.size() < 4096) s.push_back(char(bytes[at++]));
        return s;
    }
};

// A resource directory entry's name: a length-prefixed UTF-16 string (ASCII here) or an id.
std::string EntryName(Reader& r, uint64_t resource_base, uint32_t name_field) {
    // With the high bit clear the field is a numeric id, so 16000 gives "#16000"; with it set, the
    // low 31 bits are the string's offset from the resource base.
    if (!(name_field & 0x80000000u)) return "#" + std::to_string(name_field);
    const uint64_t at = resource_base + (name_field & 0x7FFFFFFFu);
    const uint32_t length = r.U16(at);
    std::string s;
    for (uint32_t k = 0; k < length; ++k) s.push_back(char(r.U16(at + 2 + 2 * k) & 0xFF));
    return s;
}

} // namespace

bool ReadPeImage(const std::string& path, PeImage* image, std::string* error) {
    Reader r;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    r.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (r.U16(0) != 0x5A4D) {
        *error = path + ": no MZ header";
        return false;
    }
    const uint32_t pe = r.U32(0x3C);
    if (r.U32(pe) != 0x00004550) {
        *error = path + ": no PE signature";
        return false;
    }
    // The COFF header follows the 4-byte signature, with machine, section count, optional header
    // size and characteristics at offsets 0, 2, 16 and 18.
    const uint64_t coff = pe + 4;
    image->machine = uint16_t(r.U16(coff));
    const uint32_t section_count = r.U16(coff + 2);
    const uint32_t optional_size = r.U16(coff + 16);
    image->characteristics = uint16_t(r.U16(coff + 18));
    const uint64_t optional = coff + 20;
    image->optional_magic = uint16_t(r.U16(optional));
    const bool plus = image->optional_magic == 0x20B;
    if (!plus && image->optional_magic != 0x10B) {
        *error = path + ": unknown optional header magic";
        return false;
    }
    // Data directories start 96 bytes into a PE32 optional header and 112 into a PE32+ one; each
    // directory is an 8-byte address and size pair.
    const uint64_t directories = optional + (plus ? 112 : 96);
    const uint64_t section_table = optional + optional_size;
    for (uint32_t i = 0; i < section_count; ++i) {
        const uint64_t s = section_table + 40 * uint64_t(i);
        // A 40-byte section header holds virtual size at 8, virtual address at 12, raw size at 16
        // and raw offset at 20, reordered here to match Section.
        r.sections.push_back({r.U32(s + 12), r.U32(s + 8), r.U32(s + 20), r.U32(s + 16)});
    }
    auto directory = [&](int k) { return std::pair<uint32_t, uint32_t>{r.U32(directories + 8 * k), r.U32(directories + 8 * k + 4)}; };

    // Exports: the name table of the export directory.
    if (const auto [rva, size] = directory(0); rva != 0 && size != 0) {
        const uint64_t at = r.Offset(rva);
        const uint32_t names = r.U32(at + 24);
        const uint64_t name_table = r.Offset(r.U32(at + 32));
        // Field 24 of the export directory counts the names and field 32 addresses their table;
        // the loop stops at the first error.
        for (uint32_t i = 0; i < names && r.error.empty(); ++i) image->exports.push_back(r.CString(r.Offset(r.U32(name_table + 4 * uint64_t(i)))));
    }
    // Imports: one descriptor of 20 bytes per DLL, closed by a zero one.
    if (const auto [rva, size] = directory(1); rva != 0 && size != 0) {
        // Only the closing descriptor has a zero name address at offset 12.
        for (uint64_t at = r.Offset(rva); r.error.empty() && r.U32(at + 12) != 0; at += 20) {
            image->imports.push_back(r.CString(r.Offset(r.U32(at + 12))));
        }
    }
    // Resources: type, name and language levels.
    if (const auto [rva, size] = directory(2); rva != 0 && size != 0) {
        const uint64_t base = r.Offset(rva);
        auto entries = [&](uint64_t dir, auto&& visit) {
            const uint32_t count = r.U16(dir + 12) + r.U16(dir + 14);
            for (uint32_t i = 0; i < count && r.error.empty(); ++i) visit(r.U32(dir + 16 + 8 * uint64_t(i)), r.U32(dir + 20 + 8 * uint64_t(i)));
        };
        entries(base, [&](uint32_t type_name, uint32_t type_target) {
            // Type and name entries point to subdirectories flagged by the high bit, which is
            // masked off to give an offset from the resource base.
            entries(base + (type_target & 0x7FFFFFFFu), [&](uint32_t name, uint32_t name_target) {
                entries(base + (name_target & 0x7FFFFFFFu), [&](uint32_t language, uint32_t data_entry) {
                    const uint64_t entry = base + data_entry;
                    PeResource res;
                    res.type = EntryName(r, base, type_name);
                    res.name = EntryName(r, base, name);
                    res.language = language;
                    const uint64_t data = r.Offset(r.U32(entry));
                    const uint32_t data_size = r.U32(entry + 4);
                    // Data running past the file's end leaves res.data empty without setting the
                    // error.
                    if (r.Has(data, data_size)) res.data.assign(r.bytes.begin() + long(data), r.bytes.begin() + long(data + data_size));
                    image->resources.push_back(std::move(res));
                });
            });
        });
    }
    if (!r.error.empty()) {
        *error = path + ": " + r.error;
        return false;
    }
    return true;
}

} // namespace tessel::test
