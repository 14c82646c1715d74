// Fuzz target: the PNG reader that loads input and texture layers. Any bytes are a file; the reader
// either returns an RGBA image whose size and values agree with what it reports, or throws PngError.
// No other exception, crash, leak or sanitizer report is acceptable.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fuzz/fuzz_host.h"
#include "host/png_io.h"

using namespace tessel;
using namespace tessel::fuzz;

namespace {

// The input goes into an in-memory file that the reader opens by path, as it opens a scene's pictures.
int g_file = -1;
std::string g_path;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_file = memfd_create("fuzz.png", 0);
    if (g_file < 0) Fail("memfd_create failed");
    g_path = "/proc/self/fd/" + std::to_string(g_file);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (ftruncate(g_file, 0) != 0 || pwrite(g_file, data, size, 0) != ssize_t(size)) Fail("cannot write the input file");
    PngImage image;
    try {
        image = ReadPng(g_path);
    } catch (const PngError&) {
        return 0;
    }
    if (image.width <= 0 || image.height <= 0) Fail("an image of %d x %d pixels", image.width, image.height);
    if (image.bit_depth != 8 && image.bit_depth != 16) Fail("bit depth %d", image.bit_depth);
    if (image.rgba.size() != size_t(image.width) * size_t(image.height) * 4)
        Fail("%zu values for %d x %d pixels", image.rgba.size(), image.width, image.height);
    if (image.bit_depth == 8)
        for (uint16_t v : image.rgba)
            if (v > 255) Fail("8-bit value %u", unsigned(v));
    return 0;
}
