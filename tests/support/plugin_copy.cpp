/*
 * Makes private temporary folders and copies of the built plug-in into them. Each folder
 * MakeTempDir creates is recorded in one shared list, and the first call registers an exit handler
 * that removes every recorded folder with its contents, ignoring errors.
 */
#include "support/plugin_copy.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace tessel::testing {
namespace {

// Never destroyed: the exit handler that removes the folders may run after static destructors.
std::vector<std::string>& CreatedDirs() {
    static auto* dirs = new std::vector<std::string>;
    return *dirs;
}

void RemoveCreatedDirs() {
    std::error_code ec;
    for (const std::string& d : CreatedDirs()) std::filesystem::remove_all(d, ec);
}

} // namespace

std::string MakeTempDir() {
    static std::once_flag cleanup;
    std::call_once(cleanup, [] { std::atexit(RemoveCreatedDirs); });
    std::string pattern = (std::filesystem::temp_directory_path() / "tessel-test-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so pattern then holds the created folder's
    // path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder from " + pattern);
    CreatedDirs().push_back(pattern);
    return pattern;
}

std::string FreshPluginCopy() {
    const std::filesystem::path source = TESSEL_PLUGIN_PATH;
    const std::filesystem::path target = std::filesystem::path(MakeTempDir()) / source.filename();
    std::filesystem::copy_file(source, target);
    return target.string();
}

} // namespace tessel::testing
