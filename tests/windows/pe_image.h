// A small reader of the Windows PE format, enough to check a built DLL statically: its machine and
// format, its exports, the DLLs it imports and its resources. It reads the file as data; nothing is
// loaded or run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessel::test {

struct PeResource {
    std::string type;     // a named type ("PIPL") or "#n" for a numbered one
    std::string name;     // "#n" for a numbered name
    uint32_t language = 0;
    std::vector<uint8_t> data;
};

struct PeImage {
    uint16_t machine = 0;          // 0x14c i386, 0x8664 x86-64
    uint16_t optional_magic = 0;   // 0x10b PE32, 0x20b PE32+
    uint16_t characteristics = 0;  // 0x2000: a DLL
    std::vector<std::string> exports;
    std::vector<std::string> imports; // DLL names as written in the file
    std::vector<PeResource> resources;
};

// Reads a PE file; on failure returns false with *error naming what is wrong.
bool ReadPeImage(const std::string& path, PeImage* image, std::string* error);

} // namespace tessel::test
