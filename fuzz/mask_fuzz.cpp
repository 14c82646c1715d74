// Fuzz target: a layer mask as the figure, rendered through the emulated host. Outlines of up to
// 4096 vertices, coincident points, curves and corners, and coordinates that are huge, infinite,
// NaN or subnormal, under every style, with an outline, an extrusion and a blur. The checks after
// every input are those of fuzz_host.h; with no fault injected every render must succeed.
//
// Input, read front to back (ByteReader; missing bytes read as 0):
//   u8 width % 129, u8 height % 129
//   u8 options: bit 0 deep, bit 1 draft quality, bit 2 base layer on, bit 3 round corners off,
//      bits 4-6 Style (% 5, + 1)
//   u8 outline width, u8 extrusion distance, u8 blurriness (pixels), u8 extrusion direction (x 2 degrees)
//   u16 vertex count % 4097, then per vertex a u8 kind (% 4):
//      0 a corner at i16 x, i16 y; 1 a curve point at i16 x, i16 y with i8 x4 tangent offsets;
//      2 the previous vertex again; 3 six coordinates, each a u8: < 16 one of kSpecial, else an f64
//      of any bit pattern follows
//   u8 bit 0: a second, empty mask comes first and the figure is mask 2
#include <cmath>
#include <limits>
#include <vector>

#include "fuzz/fuzz_host.h"

using namespace tessel;
using namespace tessel::fuzz;
using host::Host;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kSpecial[16] = {
    0.0, -0.0, kInf, -kInf, std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300, 2147483648.0,
    -2147483649.0, 1e9, 4.9e-324, 32767.5, 2147483648.0 * 65536.0, 1e15, -0.5, 64.0,
};

double Coordinate(ByteReader& in) {
    const uint8_t pick = in.U8();
    return pick < 16 ? kSpecial[pick] : in.F64();
}

host::Mask ReadOutline(ByteReader& in) {
    host::Mask mask;
    const int n = in.U16() % 4097;
    mask.vertices.reserve(size_t(n));
    for (int k = 0; k < n; ++k) {
        PF_PathVertex v{};
        switch (in.U8() % 4) {
        case 0:
            v.x = v.tan_in_x = v.tan_out_x = int16_t(in.U16());
            v.y = v.tan_in_y = v.tan_out_y = int16_t(in.U16());
            break;
        case 1:
            v.x = int16_t(in.U16());
            v.y = int16_t(in.U16());
            v.tan_in_x = v.x + int8_t(in.U8());
            v.tan_in_y = v.y + int8_t(in.U8());
            v.tan_out_x = v.x + int8_t(in.U8());
            v.tan_out_y = v.y + int8_t(in.U8());
            break;
        case 2:
            if (!mask.vertices.empty()) v = mask.vertices.back();
            break;
        default:
            v.x = Coordinate(in);
            v.y = Coordinate(in);
            v.tan_in_x = Coordinate(in);
            v.tan_in_y = Coordinate(in);
            v.tan_out_x = Coordinate(in);
            v.tan_out_y = Coordinate(in);
            break;
        }
        mask.vertices.push_back(v);
    }
    return mask;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    const FrameHead head = ReadFrameHead(in);
    const double outline_width = in.U8(), extrusion = in.U8(), blurriness = in.U8(), direction = in.U8() * 2.0;
    host::Mask outline = ReadOutline(in);
    const bool second = in.U8() & 1;

    Host h(PluginPath());
    if (h.GlobalSetup() != PF_Err_NONE || h.ParamsSetup() != PF_Err_NONE) Fail("set-up failed");
    h.SetInputLayer(Picture(head.width, head.height, false, 0));
    std::vector<host::Mask> masks;
    if (second) masks.push_back(host::Mask{});
    masks.push_back(std::move(outline));
    h.SetMasks(std::move(masks));
    h.SetPath("Figure Path", second ? 2 : 1);
    h.SetCheckbox("Base layer", head.options & 4);
    h.SetCheckbox("Rasterization", !(head.options & 8));
    h.SetPopup("Style", (head.options >> 4) % 5 + 1);
    h.SetNumber("Outline Width", outline_width);
    h.SetNumber("Extrude Distance", extrusion);
    h.SetNumber("Extrude Direction", direction);
    h.SetNumber("Blurriness", blurriness);

    host::RenderOptions render;
    render.deep = head.options & 1;
    render.quality = head.options & 2 ? PF_Quality_LO : PF_Quality_HI;
    const PF_Err err = RenderChecked(h, render);
    if (err != PF_Err_NONE && head.width > 0 && head.height > 0) Fail("render failed with error %d", int(err));
    h.GlobalSetdown();
    CheckReleased(h, 0, "global set-down");
    return 0;
}
