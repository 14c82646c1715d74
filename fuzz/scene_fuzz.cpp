// Fuzz target: a scene file, read by the scene library every client shares, checked against the
// plug-in's registration, then laid into an effect instance and rendered at a few times, so its
// keyframes are resolved and applied. Bad input must end in the library's own errors (InputError,
// RenderFailure); anything else escaping, a crash, a sanitizer report or a leak is a fault. The
// renders get the checks of fuzz_host.h and must succeed.
//
// Input: the text of a scene file. Its folder holds texture.png (5 x 4 pixels) and the sequence
// seq_0000.png, seq_0001.png, so scenes may name real pictures. Layers larger than 128 x 128 are cut
// down to that before the scene is bound: the reader sees every size, the renders stay small.
#include <stdlib.h>

#include <algorithm>
#include <string>

#include "fuzz/fuzz_host.h"
#include "host/png_io.h"
#include "scene/animation.h"
#include "scene/scene.h"

using namespace tessel;
using namespace tessel::fuzz;

namespace {

constexpr int32_t kLargestSide = 128;
// Times each scene renders at, in seconds: before, between and after typical keyframes.
constexpr double kTimes[] = {0.0, 0.45, 1.0, 2.5, 100.0};

std::string g_folder;

void WritePicture(const std::string& path, int32_t width, int32_t height, uint16_t seed) {
    PngImage image;
    image.width = width;
    image.height = height;
    for (int32_t k = 0; k < width * height * 4; ++k) image.rgba.push_back(uint16_t((seed + k * 37) % 256));
    WritePng(path, image);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KeepPluginLoaded();
    char folder[] = "/tmp/tessel-fuzz-scene-XXXXXX";
    if (!mkdtemp(folder)) Fail("cannot make a folder for the scene's pictures");
    g_folder = folder;
    WritePicture(g_folder + "/texture.png", 5, 4, 1);
    WritePicture(g_folder + "/seq_0000.png", 3, 3, 2);
    WritePicture(g_folder + "/seq_0001.png", 3, 3, 3);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const scene::Json doc = scene::Json::parse(data, data + size, nullptr, false);
    if (doc.is_discarded()) return 0;

    host::Host h(PluginPath());
    if (h.GlobalSetup() != PF_Err_NONE || h.ParamsSetup() != PF_Err_NONE) Fail("set-up failed");
    try {
        scene::Scene s = scene::ParseScene(doc, "fuzz.json", g_folder);
        s.input_width = std::min(s.input_width, kLargestSide);
        s.input_height = std::min(s.input_height, kLargestSide);
        scene::Animation animation(std::move(s), h);
        if (animation.input_width() > kLargestSide || animation.input_height() > kLargestSide) return 0;
        animation.Prepare(h);
        for (double t : kTimes) {
            const host::RenderOptions options = animation.Apply(h, scene::TimeAt(animation.rate(), t));
            const PF_Err err = RenderChecked(h, options);
            if (err != PF_Err_NONE) Fail("render at %g s failed with error %d", t, int(err));
        }
    } catch (const scene::InputError&) {
    } catch (const scene::RenderFailure&) {
    }
    h.GlobalSetdown();
    CheckReleased(h, 0, "global set-down");
    return 0;
}
