// Fuzz target: the frei0r filter tessel.so as a video program drives it: loaded by path, one instance
// of a frame size, parameters set through f0r_set_param_value with any value of their type (doubles,
// booleans and colours of any bit pattern, positions, strings of any bytes), then a few frames at any
// time. The filter must never crash or report a sanitizer fault, and must write exactly the output
// frame: the words after it stay untouched, and the input frame is never written.
//
// Input, read front to back (ByteReader; missing bytes read as 0):
//   u8 width % 65, u8 height % 65
//   u8 value count, each: u8 parameter (% parameter count), then by its type: f64 (bool, double),
//      f32 x3 (colour), f64 x2 (position), u8 length then that many bytes (string)
//   u8 frames % 4, each: f64 time
// Strings may name the scenes written at start-up into /tmp/tessel-fuzz-frei0r/ (scene.json,
// keyframes.json, texture.png); fuzz/frei0r.dict holds their paths and the filter's words.
#include <dlfcn.h>
#include <frei0r.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "host/png_io.h"

using namespace tessel;
using namespace tessel::fuzz;

namespace {

constexpr char kFolder[] = "/tmp/tessel-fuzz-frei0r";
constexpr uint32_t kGuard = 0xA5C3E1F0; // the words after the output frame
constexpr size_t kGuardWords = 16;

struct Filter {
    int (*init)();
    void (*deinit)();
    void (*get_plugin_info)(f0r_plugin_info_t*);
    void (*get_param_info)(f0r_param_info_t*, int);
    f0r_instance_t (*construct)(unsigned, unsigned);
    void (*destruct)(f0r_instance_t);
    void (*set_param_value)(f0r_instance_t, f0r_param_t, int);
    void (*get_param_value)(f0r_instance_t, f0r_param_t, int);
    void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*);
    std::vector<int> types; // of each parameter
};
Filter g_filter;

template <typename F>
void Bind(void* library, const char* name, F* fn) {
    *fn = reinterpret_cast<F>(dlsym(library, name));
    if (!*fn) Fail("tessel.so exports no %s", name);
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KeepPluginLoaded();
    mkdir(kFolder, 0755);
    PngImage texture;
    texture.width = 5;
    texture.height = 4;
    for (int k = 0; k < 5 * 4 * 4; ++k) texture.rgba.push_back(uint16_t(k * 37 % 256));
    WritePng(std::string(kFolder) + "/texture.png", texture);
    WriteFile(std::string(kFolder) + "/scene.json",
              R"({"params": {"Standard Figure": "Heart", "Solid Fill": "Texture Layer Fill",
                  "Solid Texture Layer": "texture.png", "Glow Radius": 2, "Outline Width": 3}})");
    WriteFile(std::string(kFolder) + "/keyframes.json",
              R"({"masks": [{"keyframes": [[0, [[2, 2, 2, 2, 2, 2], [30, 4, 30, 4, 30, 4], [10, 30, 10, 30, 10, 30]]],
                  [1, [[4, 4, 4, 4, 4, 4], [20, 2, 25, 0, 15, 4], [12, 20, 12, 20, 12, 20]], "ease"]]}],
                  "params": {"Figure Path": 1, "Center": {"keyframes": [[0, [0, 0]], [2, [40, 30], "hold"]]},
                  "Blurriness": {"keyframes": [[0, 0], [1, 3]]}}})");

    const char* env = std::getenv("TESSEL_FREI0R");
    const std::string path = env && *env ? env : TESSEL_FREI0R_PATH;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) Fail("cannot load %s: %s", path.c_str(), dlerror());
    Filter& f = g_filter;
    Bind(library, "f0r_init", &f.init);
    Bind(library, "f0r_deinit", &f.deinit);
    Bind(library, "f0r_get_plugin_info", &f.get_plugin_info);
    Bind(library, "f0r_get_param_info", &f.get_param_info);
    Bind(library, "f0r_construct", &f.construct);
    Bind(library, "f0r_destruct", &f.destruct);
    Bind(library, "f0r_set_param_value", &f.set_param_value);
    Bind(library, "f0r_get_param_value", &f.get_param_value);
    Bind(library, "f0r_update", &f.update);
    if (!f.init()) Fail("f0r_init failed");
    // A host deinitialises the filter before it exits; the plug-in is then set down and released,
    // and the leak check at exit sees everything given back.
    std::atexit([] { g_filter.deinit(); });
    f0r_plugin_info_t info{};
    f.get_plugin_info(&info);
    for (int k = 0; k < info.num_params; ++k) {
        f0r_param_info_t p{};
        f.get_param_info(&p, k);
        f.types.push_back(p.type);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Filter& f = g_filter;
    ByteReader in(data, size);
    const unsigned width = in.U8() % 65, height = in.U8() % 65;
    f0r_instance_t instance = f.construct(width, height);
    if (!instance) return 0;

    for (int k = in.U8(); k > 0 && !f.types.empty(); --k) {
        const int index = int(in.U8() % f.types.size());
        switch (f.types[size_t(index)]) {
        case F0R_PARAM_BOOL:
        case F0R_PARAM_DOUBLE: {
            double v = in.F64();
            f.set_param_value(instance, &v, index);
            break;
        }
        case F0R_PARAM_COLOR: {
            f0r_param_color_t c;
            for (float* channel : {&c.r, &c.g, &c.b}) {
                const uint32_t bits = in.U32();
                std::memcpy(channel, &bits, sizeof bits);
            }
            f.set_param_value(instance, &c, index);
            break;
        }
        case F0R_PARAM_POSITION: {
            f0r_param_position_t p{in.F64(), in.F64()};
            f.set_param_value(instance, &p, index);
            break;
        }
        case F0R_PARAM_STRING: {
            std::string text;
            for (int n = in.U8(); n > 0; --n) text.push_back(char(in.U8()));
            char* value = text.data(); // the text ends at its first NUL, as a C string does
            f.set_param_value(instance, &value, index);
            break;
        }
        default: Fail("parameter %d has type %d", index, f.types[size_t(index)]);
        }
    }

    const size_t pixels = size_t{width} * height;
    std::vector<uint32_t> input(pixels), output(pixels + kGuardWords, kGuard);
    for (size_t k = 0; k < pixels; ++k) input[k] = uint32_t(k * 2654435761u);
    const std::vector<uint32_t> original = input;
    for (int frames = in.U8() % 4; frames > 0; --frames) {
        f.update(instance, in.F64(), input.data(), output.data());
        for (size_t k = pixels; k < output.size(); ++k)
            if (output[k] != kGuard) Fail("f0r_update wrote past the output frame (word %zu)", k - pixels);
        if (input != original) Fail("f0r_update wrote into the input frame");
    }
    // Every value reads back.
    for (size_t index = 0; index < f.types.size(); ++index) {
        union {
            double d;
            f0r_param_color_t c;
            f0r_param_position_t p;
            char* s;
        } value{};
        f.get_param_value(instance, &value, int(index));
    }
    f.destruct(instance);
    return 0;
}
