// Test support: folders and files of a test's own, under the build folder's test-output/.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tessel::testing {

// The folder test-output/GROUP/NAME of the build folder, created empty (a previous run's is removed).
inline std::filesystem::path TestFolder(const std::string& group, const std::string& name) {
    std::filesystem::path dir = std::filesystem::path(TESSEL_BINARY_DIR) / "test-output" / group / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// The whole file as bytes; empty when it cannot be read.
inline std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace tessel::testing
