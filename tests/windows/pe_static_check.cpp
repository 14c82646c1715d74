// The Windows DLLs, checked as files: format and machine, `main` as the only export, system DLLs only
// among the imports, and a PIPL resource whose bytes are the Linux library's TesselPiPL data. The
// 32-bit DLL cannot run on these machines, so this is its test; the 64-bit one also runs under wine
// (wine_run.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "resources/pipl.h"
#include "windows/pe_image.h"

namespace tessel::test {
namespace {

struct Build {
    const char* name;
    std::string dir;
    uint16_t machine, magic;
};

void PrintTo(const Build& build, std::ostream* os) { *os << build.name; }

const Build kBuilds[] = {
    {"windows-x86", TESSEL_WINDOWS_X86_DIR, 0x14C, 0x10B}, // i386, PE32
    {"windows-x64", TESSEL_WINDOWS_X64_DIR, 0x8664, 0x20B}, // x86-64, PE32+
};

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// DLLs every Windows installation has; a MinGW runtime DLL (libstdc++, libgcc, libwinpthread) would
// have to travel with the plug-in.
bool IsSystemDll(const std::string& name) {
    static const char* const kSystem[] = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll", "advapi32.dll",
                                          "shell32.dll", "ole32.dll", "ntdll.dll", "psapi.dll"};
    const std::string lower = Lower(name);
    return std::any_of(std::begin(kSystem), std::end(kSystem), [&](const char* s) { return lower == s; }) ||
           lower.rfind("api-ms-win-", 0) == 0;
}

PeImage Load(const std::string& path) {
    PeImage image;
    std::string error;
    EXPECT_TRUE(ReadPeImage(path, &image, &error)) << error;
    return image;
}

// The PiPL data as the Linux library exports it, without its 16-byte resource header.
std::vector<uint8_t> LinuxPiPLData() {
    return std::vector<uint8_t>(TesselPiPL.bytes + kPiPLHeaderSize, TesselPiPL.bytes + TesselPiPLSize);
}

class WindowsBuildStatic : public ::testing::TestWithParam<Build> {
  protected:
    void SetUp() override {
        if (GetParam().dir.empty()) GTEST_SKIP() << "no " << GetParam().name << " build given (TESSEL_WINDOWS_*_DIR)";
    }
};

TEST_P(WindowsBuildStatic, PluginIsADllForItsMachineExportingOnlyMain) {
    const PeImage image = Load(GetParam().dir + "/CRVTessel.AEX");
    EXPECT_EQ(image.machine, GetParam().machine);
    EXPECT_EQ(image.optional_magic, GetParam().magic);
    EXPECT_TRUE(image.characteristics & 0x2000) << "not marked as a DLL";
    EXPECT_EQ(image.exports, std::vector<std::string>{"main"});
}

TEST_P(WindowsBuildStatic, ProgramsImportSystemDllsOnly) {
    std::vector<std::string> files = {"CRVTessel.AEX"};
    if (std::string(GetParam().name) == "windows-x64") files.push_back("tessel.exe");
    for (const std::string& file : files) {
        const PeImage image = Load(GetParam().dir + "/" + file);
        EXPECT_FALSE(image.imports.empty()) << file;
        for (const std::string& dll : image.imports) EXPECT_TRUE(IsSystemDll(dll)) << file << " imports " << dll;
    }
}

TEST_P(WindowsBuildStatic, PiPLResourceHoldsTheLinuxPiPLBytes) {
    const PeImage image = Load(GetParam().dir + "/CRVTessel.AEX");
    ASSERT_EQ(image.resources.size(), 1u) << "the PiPL is the only resource";
    const PeResource& pipl = image.resources[0];
    EXPECT_EQ(pipl.type, "PIPL");
    EXPECT_EQ(pipl.name, "#16000");
    EXPECT_EQ(pipl.language, 1033u);
    EXPECT_EQ(pipl.data, LinuxPiPLData());
}

INSTANTIATE_TEST_SUITE_P(Builds, WindowsBuildStatic, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<Build>& info) {
                             return std::string(info.param.name) == "windows-x86" ? "x86" : "x64";
                         });

// Both builds carry the same PiPL bytes.
TEST(WindowsBuildStaticBoth, PiPLResourcesOfBothBuildsAreEqual) {
    if (kBuilds[0].dir.empty() || kBuilds[1].dir.empty()) GTEST_SKIP() << "needs both Windows builds";
    const PeImage x86 = Load(kBuilds[0].dir + "/CRVTessel.AEX"), x64 = Load(kBuilds[1].dir + "/CRVTessel.AEX");
    ASSERT_FALSE(x86.resources.empty());
    ASSERT_FALSE(x64.resources.empty());
    EXPECT_EQ(x86.resources[0].data, x64.resources[0].data);
}

} // namespace
} // namespace tessel::test
