// The process-wide plug-in library of the filter.
#include "frei0r/library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>

#include "frei0r/messages.h"

namespace tessel::frei0r {

namespace {

// ---- state ----------------------------------------------------------------------------------------

// The plug-in as left at exit: still referenced, so leak checkers see it kept on purpose.
scene::Plugin* volatile g_left_at_exit = nullptr;

// One per process. The plug-in's first instance (inside `plugin`) holds the registration the table
// was read from; it also keeps the library loaded between instances.
struct Library {
    std::mutex lock;                         // guards everything below
    bool tried = false;                      // a load was attempted (since the last release)
    bool table_built = false;
    std::vector<Control> controls;           // built once, never rebuilt
    std::unique_ptr<scene::Plugin> plugin;   // null when not loaded
    int live_instances = 0;
    bool deinit_requested = false;
    int major_version = 0, minor_version = 0;

    // Global set-down and unload, when nothing uses the library any more. Global set-down comes
    // with no command of any instance running, as the host's contract asks: there is no instance.
    void ReleaseIfUnused() {
        if (live_instances > 0 || !plugin) {
            return;
        }
        plugin.reset();
        tried = false;
    }

    // At unload of tessel.so or at exit without f0r_deinit (MLT never calls it): the library is left
    // to the end of the process. An instance may still run on another thread, and the plug-in's own
    // static data may already be gone at exit, so nothing is called into it from here.
    ~Library() { g_left_at_exit = plugin.release(); }
};

Library& TheLibrary() {
    static Library library;
    return library;
}

bool IsFile(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string OwnFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&FindPluginLibrary), &info) == 0 || info.dli_fname == nullptr) {
        return ".";
    }
    const std::string self = info.dli_fname;
    const size_t slash = self.find_last_of('/');
    return slash == std::string::npos ? "." : self.substr(0, slash);
}

} // namespace

// ---- entry points ---------------------------------------------------------------------------------

std::string FindPluginLibrary() {
    if (const char* env = std::getenv("TESSEL_PLUGIN"); env != nullptr && *env != '\0') {
        return env;
    }
    const std::string folder = OwnFolder();
    const std::string beside = folder + "/CRVTessel.AEX";
    const std::string installed = folder + "/../tessel/CRVTessel.AEX";
    if (IsFile(beside) || !IsFile(installed)) {
        return beside;
    }
    return installed;
}

void EnsureLoaded() {
    Library& lib = TheLibrary();
    std::lock_guard<std::mutex> hold(lib.lock);
    if (lib.tried) {
        return;
    }
    lib.tried = true;
    lib.deinit_requested = false;
    try {
        lib.plugin = std::make_unique<scene::Plugin>(FindPluginLibrary());
    } catch (const std::exception& e) {
        SayOnce(std::string(e.what()) + " (set TESSEL_PLUGIN to its path); frames pass through unchanged");
        lib.plugin.reset();
    }
    if (lib.plugin) {
        const uint32_t version = lib.plugin->host().pipl().effect_version;
        // The effect version packs major (bits 19..31) and minor (bits 15..18) as a host reads it.
        lib.major_version = int(version >> 19);
        lib.minor_version = int((version >> 15) & 0xF);
    }
    if (!lib.table_built) {
        lib.controls = BuildControls(lib.plugin ? &lib.plugin->host() : nullptr);
        lib.table_built = true;
    }
}

const std::vector<Control>& Controls() {
    EnsureLoaded();
    return TheLibrary().controls;
}

int PluginMajorVersion() {
    EnsureLoaded();
    return TheLibrary().major_version;
}

int PluginMinorVersion() {
    EnsureLoaded();
    return TheLibrary().minor_version;
}

void Deinit() {
    Library& lib = TheLibrary();
    std::lock_guard<std::mutex> hold(lib.lock);
    lib.deinit_requested = true;
    lib.ReleaseIfUnused();
}

const host::Host* Registration() {
    EnsureLoaded();
    Library& lib = TheLibrary();
    std::lock_guard<std::mutex> hold(lib.lock);
    return lib.plugin ? &lib.plugin->host() : nullptr;
}

std::unique_ptr<host::Host> NewEffectInstance() {
    EnsureLoaded();
    Library& lib = TheLibrary();
    std::lock_guard<std::mutex> hold(lib.lock);
    if (!lib.plugin) {
        return nullptr;
    }
    try {
        std::unique_ptr<host::Host> instance = lib.plugin->NewInstance();
        ++lib.live_instances;
        return instance;
    } catch (const std::exception& e) {
        SayOnce(std::string(e.what()) + "; frames pass through unchanged");
        return nullptr;
    }
}

void ReleaseEffectInstance(std::unique_ptr<host::Host> instance) {
    if (!instance) {
        return;
    }
    Library& lib = TheLibrary();
    instance.reset(); // an instance's memory goes back before the library may be released
    std::lock_guard<std::mutex> hold(lib.lock);
    --lib.live_instances;
    if (lib.deinit_requested) {
        lib.ReleaseIfUnused();
    }
}

} // namespace tessel::frei0r
