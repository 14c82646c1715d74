// The frei0r filter as a host sees it: tessel.so loaded by path, its entry points, and helpers to
// drive it and to catch what it says on stderr.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>
}

namespace tessel::test {

// Entry points looked up by name in the loaded library; a symbol the library lacks leaves its
// pointer null, and the library is never closed here.
struct Frei0rFilter {
    void* handle = nullptr;
    decltype(&f0r_init) init = nullptr;
    decltype(&f0r_deinit) deinit = nullptr;
    decltype(&f0r_get_plugin_info) get_plugin_info = nullptr;
    decltype(&f0r_get_param_info) get_param_info = nullptr;
    decltype(&f0r_construct) construct = nullptr;
    decltype(&f0r_destruct) destruct = nullptr;
    decltype(&f0r_set_param_value) set_param_value = nullptr;
    decltype(&f0r_get_param_value) get_param_value = nullptr;
    decltype(&f0r_update) update = nullptr;
    decltype(&f0r_update2) update2 = nullptr;

    // Loads the library at `path` once per process (as the hosts do) and calls f0r_init.
    static Frei0rFilter& Get(const std::string& path) {
        // A function-local static, so the lambda runs once per process even when several threads
        // call Get at once; a later call with another path still returns the first library.
        static Frei0rFilter f = [&] {
            Frei0rFilter g;
            // RTLD_NOW resolves every symbol at load time, so a missing dependency stops here
            // rather than at the first call.
            g.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (g.handle == nullptr) {
                std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
                // Every test needs the library, so there is no way on without it.
                std::abort();
            }
            g.init = reinterpret_cast<decltype(g.init)>(dlsym(g.handle, "f0r_init"));
            g.deinit = reinterpret_cast<decltype(g.deinit)>(dlsym(g.handle, "f0r_deinit"));
            g.get_plugin_info = reinterpret_cast<decltype(g.get_plugin_info)>(dlsym(g.handle, "f0r_get_plugin_info"));
            g.get_param_info = reinterpret_cast<decltype(g.get_param_info)>(dlsym(g.handle, "f0r_get_param_info"));
            g.construct = reinterpret_cast<decltype(g.construct)>(dlsym(g.handle, "f0r_construct"));
            g.destruct = reinterpret_cast<decltype(g.destruct)>(dlsym(g.handle, "f0r_destruct"));
            g.set_param_value = reinterpret_cast<decltype(g.set_param_value)>(dlsym(g.handle, "f0r_set_param_value"));
            g.get_param_value = reinterpret_cast<decltype(g.get_param_value)>(dlsym(g.handle, "f0r_get_param_value"));
            g.update = reinterpret_cast<decltype(g.update)>(dlsym(g.handle, "f0r_update"));
            g.update2 = reinterpret_cast<decltype(g.update2)>(dlsym(g.handle, "f0r_update2"));
            // f0r_init runs only here; a test that calls deinit must call init itself before using
            // the filter again.
            g.init();
            return g;
        }();
        return f;
    }

    // The index of the parameter named `name`, or -1.
    int Index(const std::string& name) const {
        // The plug-in's table is read afresh on every lookup. An unknown name gives -1, which the
        // setters and getters pass on as the index unchanged.
        f0r_plugin_info_t info{};
        get_plugin_info(&info);
        for (int i = 0; i < info.num_params; ++i) {
            f0r_param_info_t p{};
            get_param_info(&p, i);
            // Entries the plug-in leaves without a name are skipped rather than compared.
            if (p.name != nullptr && name == p.name) return i;
        }
        return -1;
    }

    void SetDouble(f0r_instance_t inst, const std::string& name, double v) const {
        set_param_value(inst, &v, Index(name));
    }
    double GetDouble(f0r_instance_t inst, const std::string& name) const {
        // The -1 default is what comes back when the plug-in writes nothing.
        double v = -1;
        get_param_value(inst, &v, Index(name));
        return v;
    }
    void SetString(f0r_instance_t inst, const std::string& name, const std::string& v) const {
        // A frei0r string parameter goes in as the address of a char pointer; the text belongs to
        // `v` and lives only for this call.
        const char* text = v.c_str();
        set_param_value(inst, &text, Index(name));
    }
    std::string GetString(f0r_instance_t inst, const std::string& name) const {
        const char* text = nullptr;
        get_param_value(inst, &text, Index(name));
        // "(null)" keeps a null pointer apart from an empty string.
        return text != nullptr ? text : "(null)";
    }
    void SetColor(f0r_instance_t inst, const std::string& name, float r, float g, float b) const {
        f0r_param_color_t c{r, g, b};
        set_param_value(inst, &c, Index(name));
    }
    f0r_param_color_t GetColor(f0r_instance_t inst, const std::string& name) const {
        f0r_param_color_t c{-1, -1, -1};
        get_param_value(inst, &c, Index(name));
        return c;
    }
};

// What `fn` wrote to stderr (file descriptor 2) while it ran.
inline std::string CaptureStderr(const std::function<void()>& fn) {
    // Flushing before the redirect keeps earlier buffered output out of the capture.
    std::fflush(stderr);
    char name[] = "/tmp/tessel-stderr-XXXXXX";
    // mkstemp fills in the X's, so `name` holds the real path used to read the file back and to
    // remove it.
    const int fd = mkstemp(name);
    const int saved = dup(2);
    dup2(fd, 2);
    fn();
    // The second flush moves what `fn` buffered into the file before fd 2 is restored.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(fd);
    std::ifstream in(name, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::remove(name);
    return text;
}

// Occurrences of `needle` in `text`.
inline int Count(const std::string& text, const std::string& needle) {
    int n = 0;
    // Searching again from at + 1 counts overlapping matches: "aa" occurs twice in "aaa".
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// An RGBA test frame: a gradient with varying alpha, so that any mix-up of channels shows.
inline std::vector<uint32_t> TestFrame(int w, int h) {
    std::vector<uint32_t> frame(size_t(w) * size_t(h));
    // Bytes are written in R, G, B, A order in memory, whatever the machine's byte order.
    auto* bytes = reinterpret_cast<uint8_t*>(frame.data());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = bytes + (size_t(y) * size_t(w) + size_t(x)) * 4;
            // Red ramps from 0 to 255 across the width; the guard keeps a one-pixel-wide frame
            // from dividing by zero.
            p[0] = uint8_t(x * 255 / (w > 1 ? w - 1 : 1));
            p[1] = uint8_t(y * 255 / (h > 1 ? h - 1 : 1));
            p[2] = uint8_t((x + y) & 0xFF);
            // Alpha runs from 128 to 255 and repeats every 128 columns, so it is never zero.
            p[3] = uint8_t(128 + (x % 128));
        }
    }
    return frame;
}

} // namespace tessel::test
