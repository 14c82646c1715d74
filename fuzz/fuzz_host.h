// What the fuzz targets that drive the plug-in through the emulated host share: a reader over the
// fuzzer's bytes, the plug-in's path, and the checks a host's view calls for after every input
// (every handle, world, checkout, path and suite given back, the row padding of the output untouched,
// only the error codes a render may answer).
#pragma once

#include <dlfcn.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host.h"

namespace tessel::fuzz {

// Reads little-endian values from the input, front to back; past the end every value reads as 0, so
// every input, however short, is a complete case.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t U16() { return uint16_t(U8() | U8() << 8); }
    uint32_t U32() {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= uint32_t{U8()} << (8 * k);
        return v;
    }
    int32_t I32() { return int32_t(U32()); }
    uint64_t U64() { return uint64_t{U32()} | uint64_t{U32()} << 32; }
    // Any bit pattern: infinities, NaNs and subnormals included.
    double F64() {
        const uint64_t bits = U64();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    size_t remaining() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

[[noreturn]] inline void Fail(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::fputs("fuzz check failed: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::abort();
}

// The built CRVTessel.AEX, or the one TESSEL_PLUGIN names.
inline std::string PluginPath() {
    const char* env = std::getenv("TESSEL_PLUGIN");
    return env && *env ? env : TESSEL_PLUGIN_PATH;
}

// Loads the plug-in once for the whole run and never unloads it. Every input's host loads the same
// library again (the loader hands out the mapped one), and its coverage counters, which live in that
// mapping, stay where the fuzzer reads them.
inline void KeepPluginLoaded() {
    if (!dlopen(PluginPath().c_str(), RTLD_NOW | RTLD_LOCAL)) Fail("cannot load %s: %s", PluginPath().c_str(), dlerror());
}

// The head of a render target's input: u8 input width % 129, u8 input height % 129 (frames of 0 to
// 128 pixels a side), then a u8 of option bits that each target reads in its own way.
struct FrameHead {
    int32_t width = 0, height = 0;
    uint8_t options = 0;
};

inline FrameHead ReadFrameHead(ByteReader& in) {
    FrameHead head;
    head.width = in.U8() % 129;
    head.height = in.U8() % 129;
    head.options = in.U8();
    return head;
}

// A picture with every channel varying, alpha included.
inline host::World Picture(int32_t width, int32_t height, bool deep, uint8_t seed) {
    host::World world(width, height, false);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            world.Set8(x, y, PF_Pixel8{uint8_t(seed + (x * 7 + y * 3) % 200), uint8_t(x * 13 + y + seed),
                                       uint8_t(y * 17 + 5), uint8_t((x ^ y) * 9)});
    return deep ? world.ConvertedTo(true) : world;
}

// After a command: nothing of the call is still held, nothing was given back twice, and the plug-in
// holds as many handles as before it (`handles_before`).
inline void CheckReleased(host::Host& h, int64_t handles_before, const char* command) {
    if (h.live_handles() != handles_before)
        Fail("%s: %lld handles live, %lld before", command, (long long)h.live_handles(), (long long)handles_before);
    if (h.live_worlds() != 0) Fail("%s: %lld worlds not disposed", command, (long long)h.live_worlds());
    if (h.outstanding_checkouts() != 0) Fail("%s: %d checkouts not checked in", command, h.outstanding_checkouts());
    if (h.outstanding_paths() != 0) Fail("%s: %d mask outlines not checked in", command, h.outstanding_paths());
    if (h.outstanding_suites() != 0) Fail("%s: %d suites not released", command, h.outstanding_suites());
    if (h.bad_handle_calls() != 0)
        Fail("%s: %lld calls named a handle or world the host does not know", command, (long long)h.bad_handle_calls());
}

// Renders and checks what the host sees afterwards: everything given back, the output frame's row
// padding never written. The error code is the caller's to judge.
inline PF_Err RenderChecked(host::Host& h, const host::RenderOptions& options) {
    const int64_t handles = h.live_handles();
    const PF_Err err = h.Render(options);
    CheckReleased(h, handles, "render");
    if (!h.output().PaddingIntact()) Fail("render wrote into the output frame's row padding");
    return err;
}

} // namespace tessel::fuzz
