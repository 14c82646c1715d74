// The process-wide plug-in library of the filter.
#include "frei0r/library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>

#include "frei0r/messages.h"

namespace tessel::frei0r {

namespace {

// ---- state ----------------------------------------------------------------------------------------

// One per process. `registry` is the effect instance whose registration the table was read from; it
// also keeps the library loaded between instances.
struct Library {
    std::mutex lock;                        // guards everything below
    std::mutex host_lock;                   // see HostLock()
    bool tried = false;                     // a load was attempted (since the last release)
    bool table_built = false;
    std::vector<Control> controls;          // built once, never rebuilt
    std::unique_ptr<host::Host> registry;   // null when not loaded
    int live_instances = 0;
    bool deinit_requested = false;
    int major_version = 0, minor_version = 0;

    // Global set-down and unload, when nothing uses the library any more.
    void ReleaseIfUnused() {
        if (live_instances > 0 || !registry) {
            return;
        }
        {
            std::lock_guard<std::mutex> hold(host_lock);
            registry->GlobalSetdown();
            registry.reset();
        }
        tried = false;
    }

    // At unload of tessel.so or at exit without f0r_deinit (MLT never calls it): the library is left
    // to the end of the process. An instance may still run on another thread, and the plug-in's own
    // static data may already be gone at exit, so nothing is called into it from here.
    ~Library() { (void)registry.release(); }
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

// Loads the library and sends global and parameter set-up; says once why when it cannot.
std::unique_ptr<host::Host> LoadAndSetUp(const std::string& path) {
    std::unique_ptr<host::Host> h;
    try {
        h = std::make_unique<host::Host>(path);
    } catch (const host::HostError& e) {
        SayOnce(std::string("cannot load the plug-in, frames pass through unchanged: ") + e.what() +
                " (set TESSEL_PLUGIN to its path)");
        return nullptr;
    }
    if (const PF_Err err = h->GlobalSetup(); err != PF_Err_NONE) {
        SayOnce("the plug-in " + path + " refused global set-up (host error " + std::to_string(err) +
                "); frames pass through unchanged");
        return nullptr;
    }
    if (const PF_Err err = h->ParamsSetup(); err != PF_Err_NONE) {
        h->GlobalSetdown();
        SayOnce("the plug-in " + path + " refused parameter set-up (host error " + std::to_string(err) +
                "); frames pass through unchanged");
        return nullptr;
    }
    return h;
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
    {
        std::lock_guard<std::mutex> host_hold(lib.host_lock);
        lib.registry = LoadAndSetUp(FindPluginLibrary());
    }
    if (lib.registry) {
        const uint32_t version = lib.registry->pipl().effect_version;
        // The effect version packs major (bits 19..31) and minor (bits 15..18) as a host reads it.
        lib.major_version = int(version >> 19);
        lib.minor_version = int((version >> 15) & 0xF);
    }
    if (!lib.table_built) {
        lib.controls = BuildControls(lib.registry.get());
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

std::unique_ptr<host::Host> NewEffectInstance() {
    EnsureLoaded();
    Library& lib = TheLibrary();
    std::lock_guard<std::mutex> hold(lib.lock);
    ++lib.live_instances;
    if (!lib.registry) {
        return nullptr;
    }
    std::lock_guard<std::mutex> host_hold(lib.host_lock);
    return LoadAndSetUp(lib.registry->plugin_path());
}

void ReleaseEffectInstance(std::unique_ptr<host::Host> instance) {
    Library& lib = TheLibrary();
    std::lock_guard<std::mutex> hold(lib.lock);
    if (instance) {
        std::lock_guard<std::mutex> host_hold(lib.host_lock);
        instance->GlobalSetdown();
        instance.reset();
    }
    --lib.live_instances;
    if (lib.deinit_requested) {
        lib.ReleaseIfUnused();
    }
}

std::mutex& HostLock() {
    return TheLibrary().host_lock;
}

} // namespace tessel::frei0r
