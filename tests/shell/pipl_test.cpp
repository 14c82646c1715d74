// The PiPL as a host reads it from the built library, before any command is sent.
#include <gtest/gtest.h>

#include <cstring>

#include "host/host.h"

namespace tessel {
namespace {

// Assembles four bytes starting at `at` into a little-endian 32-bit word: bytes 0x80, 0x3E, 0, 0
// give 0x3E80, which is 16000.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Checks the parsed view of the PiPL: header fields first, then every property's key, vendor and
// id in a fixed order, then the decoded values.
TEST(ShellPiPL, ElevenPropertiesInOrderWithTheirValues) {
    host::Host h(TESSEL_PLUGIN_PATH);
    const host::PiPLInfo& p = h.pipl();
    EXPECT_EQ(p.resource_type, "PIPL");
    EXPECT_EQ(p.resource_id, 16000);
    EXPECT_EQ(p.language, 1033);
    EXPECT_EQ(p.format_version, 1);

    const char* keys[] = {"kind", "name", "catg", "wx86", "ePVR", "eSVR", "eVER", "eINF", "eGLO", "eMNA", "aeFL"};
    ASSERT_EQ(p.properties.size(), 11u);
    for (size_t k = 0; k < 11; ++k) {
        EXPECT_EQ(p.properties[k].key, keys[k]);
        EXPECT_EQ(p.properties[k].vendor, "8BIM");
        EXPECT_EQ(p.properties[k].id, 0);
        // Each property's data length must be a multiple of four; the key is streamed after a
        // failure so the failing property can be identified.
        EXPECT_EQ(p.properties[k].data.size() % 4, 0u) << keys[k];
    }
    EXPECT_EQ(p.kind, "eFKT");
    EXPECT_EQ(p.name, "Tessel");
    EXPECT_EQ(p.category, "Corvane Effect");
    EXPECT_EQ(p.entry_name, "main");
    EXPECT_EQ(p.pipl_version_major, 2);
    EXPECT_EQ(p.pipl_version_minor, 0);
    EXPECT_EQ(p.spec_version_major, 12);
    EXPECT_EQ(p.spec_version_minor, 10);
    EXPECT_EQ(p.effect_version, 0x00080600u);
    EXPECT_EQ(p.info_flags, 3);
    EXPECT_EQ(p.global_out_flags, 0x06008454u);
    EXPECT_EQ(p.match_name, "ADBE CRV Tessel");
    EXPECT_EQ(p.ae_flags, 0u);
}

TEST(ShellPiPL, HeaderAndFirstPropertyBytes) {
    host::Host h(TESSEL_PLUGIN_PATH);
    const std::vector<uint8_t>& b = h.pipl_bytes();
    // The resource is 278 bytes in all; the word at offset 12 is 262, which is 278 minus the 16
    // bytes of type, id, language and that word itself.
    ASSERT_EQ(b.size(), 278u);
    EXPECT_EQ(std::memcmp(b.data(), "PIPL", 4), 0);
    EXPECT_EQ(Le32(b, 4), 16000u);
    EXPECT_EQ(Le32(b, 8), 1033u);
    EXPECT_EQ(Le32(b, 12), 262u);
    // Ten bytes follow the header: format version 1 and property count 11 as little-endian words,
    // with two zero bytes between them.
    const uint8_t head[] = {1, 0, 0, 0, 0, 0, 11, 0, 0, 0};
    EXPECT_EQ(std::memcmp(b.data() + 16, head, sizeof head), 0);
    // 'kind' property: vendor, key, id, length, value, four-character codes as little-endian words.
    const uint8_t kind[] = {'M', 'I', 'B', '8', 'd', 'n', 'i', 'k', 0, 0, 0, 0, 4, 0, 0, 0, 'T', 'K', 'F', 'e'};
    // Properties begin at offset 26, which is 16 header bytes plus those 10.
    EXPECT_EQ(std::memcmp(b.data() + 26, kind, sizeof kind), 0);
    // 'name' property data: a counted string, zero-padded.
    const uint8_t name[] = {8, 0, 0, 0, 6, 'T', 'e', 's', 's', 'e', 'l', 0};
    // The 'name' property starts 20 bytes after 'kind', and its data starts 12 bytes later, after
    // vendor, key and id. Its length is 8: a count byte of 6, the six letters and one pad byte.
    EXPECT_EQ(std::memcmp(b.data() + 26 + 20 + 12, name, sizeof name), 0);
}

} // namespace
} // namespace tessel
