// A folder of its own for one test: the plug-in copied in as CRVTessel.AEX, with the test companion
// libraries the test asks for beside it. Each folder's plug-in is a separate load, so every test
// starts from fresh module-wide state. The companions' call records are read by opening the loaded
// library again without loading it (RTLD_NOLOAD).
#pragma once

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "companions/call_record.h"

namespace tessel::testing {

enum Companions : unsigned {
    kNoCompanions = 0,
    kWithCompanion = 1, // CRVTessel.dll: AboutDialog only
    kWithUtility = 2,   // ZQLUtils.dll: AboutDialog, DrawCRVLogo, DrawCRVHelp, ShowCRVHelp
    kWithBoth = 3,
};

class PluginFolder {
public:
    // `sub` places the files in a subfolder path (created) under a fresh temporary folder.
    explicit PluginFolder(unsigned companions, const std::string& sub = "") {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessel-shellui-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data())) throw std::runtime_error("cannot create a temporary folder");
        root_ = std::filesystem::canonical(buffer.data());
        dir_ = sub.empty() ? root_ : root_ / sub;
        std::filesystem::create_directories(dir_);
        const std::filesystem::path companions_dir = TESSEL_COMPANION_DIR;
        std::filesystem::copy_file(TESSEL_PLUGIN_PATH, plugin());
        if (companions & kWithCompanion) std::filesystem::copy_file(companions_dir / "CRVTessel.dll", companion());
        if (companions & kWithUtility) std::filesystem::copy_file(companions_dir / "ZQLUtils.dll", utility());
    }
    ~PluginFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    PluginFolder(const PluginFolder&) = delete;
    PluginFolder& operator=(const PluginFolder&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::string plugin() const { return (dir_ / "CRVTessel.AEX").string(); }
    std::string companion() const { return (dir_ / "CRVTessel.dll").string(); }
    std::string utility() const { return (dir_ / "ZQLUtils.dll").string(); }

private:
    std::filesystem::path root_;
    std::filesystem::path dir_;
};

// True when the library at `path` is loaded in this process (by anyone).
inline bool IsLoaded(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    dlclose(handle); // NOLOAD still counted a reference
    return true;
}

// The calls a loaded test companion library recorded; empty when it is not loaded.
inline std::vector<CompanionCall> CallsOf(const std::string& path) {
    std::vector<CompanionCall> calls;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return calls;
    auto count = reinterpret_cast<TestCallCountFn>(dlsym(handle, "TestCallCount"));
    auto get = reinterpret_cast<TestGetCallFn>(dlsym(handle, "TestGetCall"));
    for (int32_t i = 0; count && get && i < count(); ++i) {
        CompanionCall call{};
        if (get(i, &call)) calls.push_back(call);
    }
    dlclose(handle);
    return calls;
}

// Runs `name` of a loaded test companion library with the given arguments; false when not loaded.
template <typename Fn, typename... Args>
bool CallLoaded(const std::string& path, const char* name, Args... args) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    auto fn = reinterpret_cast<Fn>(dlsym(handle, name));
    if (fn) fn(args...);
    dlclose(handle);
    return fn != nullptr;
}

inline bool ClearCalls(const std::string& path) { return CallLoaded<TestClearCallsFn>(path, "TestClearCalls"); }
inline bool SetButtonWidths(const std::string& path, int32_t logo, int32_t help) {
    return CallLoaded<TestSetButtonWidthsFn>(path, "TestSetButtonWidths", logo, help);
}

// Entry names of the calls, in order.
inline std::vector<std::string> EntriesOf(const std::vector<CompanionCall>& calls) {
    std::vector<std::string> names;
    for (const CompanionCall& c : calls) names.emplace_back(c.entry);
    return names;
}

} // namespace tessel::testing
