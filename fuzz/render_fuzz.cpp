// Fuzz target: one render through the emulated host, with whatever a host might hand over. Every
// registered parameter may take any raw 32-bit value (popups off their lists, sliders beyond their
// range, huge angles, far points), the frame any size from 0 to 128, either depth, any quality and
// downsample factor, texture layers of odd sizes and of either depth, masks, and host faults: the
// n-th allocation refused, a lock that gives no address, suites missing. After every input the host
// checks that everything was given back and that the output's row padding is untouched
// (fuzz_host.h); a render without faults must succeed, and render the same pixels a second time.
//
// Input, read front to back (ByteReader; missing bytes read as 0):
//   u8 input width % 129, u8 input height % 129
//   u8 options: bit 0 deep, bit 1 an output frame of its own size (u8 width % 129, u8 height % 129
//      follow), bit 2 render twice, bit 3 transparent input picture
//   i32 quality; i32, u32 horizontal downsample; i32, u32 vertical downsample
//   i32 current time, i32 time step, u32 time scale
//   u8 texture layers % 4, each: u8 width % 41, u8 height % 41, u8 bit 0 deep
//   u8 masks % 3, each: u8 vertices % 33, each: i16 x, i16 y, i8 x4 tangent offsets (pixels)
//   u8 faults: bit 0 locks fail, bit 1 no basic suite, bits 2-4 the param-utils, path-query and
//      path-data suites missing, bit 5 the faults start at global set-up (else at the render)
//   u16 refuse this allocation (1-based, 0 = none), counted from where the faults start
//   u8 value count, each: u8 parameter (% registered count, + 1), then its raw value: i32 for sliders,
//      angles, popups, checkboxes and paths; i32 x, i32 y for points; u32 alpha-red-green-blue for
//      colours; u8 for layers (% (texture layers + 2): 0 none, the last one missing)
#include <memory>
#include <vector>

#include "fuzz/fuzz_host.h"

using namespace tessel;
using namespace tessel::fuzz;
using host::Host;
using host::World;

namespace {

struct Faults {
    bool lock_fails = false, no_basic_suite = false, no_param_utils = false, no_path_query = false,
         no_path_data = false, from_global_setup = false;
    uint16_t refuse_allocation = 0;
    bool any() const {
        return lock_fails || no_basic_suite || no_param_utils || no_path_query || no_path_data || refuse_allocation;
    }
};

void Apply(Host& h, const Faults& f) {
    h.SetLockFails(f.lock_fails);
    h.SetBasicSuiteAvailable(!f.no_basic_suite);
    h.SetSuiteEnabled(kPFParamUtilsSuite, !f.no_param_utils);
    h.SetSuiteEnabled(kPFPathQuerySuite, !f.no_path_query);
    h.SetSuiteEnabled(kPFPathDataSuite, !f.no_path_data);
    h.FailAllocationNumber(f.refuse_allocation);
}

void SetRawValue(Host& h, ByteReader& in, int32_t texture_layers) {
    const auto& params = h.params();
    if (params.empty()) return;
    const int32_t index = int32_t(in.U8() % params.size()) + 1;
    PF_ParamDef& p = h.value(index);
    switch (p.param_type) {
    case PF_Param_SLIDER: p.u.sd.value = in.I32(); break;
    case PF_Param_FIX_SLIDER: p.u.fd.value = in.I32(); break;
    case PF_Param_ANGLE: p.u.ad.value = in.I32(); break;
    case PF_Param_POPUP: p.u.pd.value = in.I32(); break;
    case PF_Param_CHECKBOX: p.u.bd.value = in.I32(); break;
    case PF_Param_PATH: p.u.path_d.path_id = in.U32(); break;
    case PF_Param_POINT:
        p.u.td.x_value = in.I32();
        p.u.td.y_value = in.I32();
        break;
    case PF_Param_COLOR: p.u.cd.value = PF_Pixel8{in.U8(), in.U8(), in.U8(), in.U8()}; break;
    case PF_Param_LAYER: p.u.ld.layer_id = in.U8() % (texture_layers + 2); break;
    default: break;
    }
}

host::Mask ReadMask(ByteReader& in) {
    host::Mask mask;
    const int n = in.U8() % 33;
    for (int k = 0; k < n; ++k) {
        const double x = int16_t(in.U16()), y = int16_t(in.U16());
        const double ix = x + int8_t(in.U8()), iy = y + int8_t(in.U8());
        const double ox = x + int8_t(in.U8()), oy = y + int8_t(in.U8());
        mask.vertices.push_back(PF_PathVertex{x, y, ix, iy, ox, oy});
    }
    return mask;
}

// A render succeeds, or answers out-of-memory after an injected fault. An output frame without pixels
// (a host that breaks the contract of a frame the input's size) is refused as a bad parameter.
void CheckRenderError(PF_Err err, const Faults& faults, const World& output) {
    if (err == PF_Err_NONE) return;
    if (err == PF_Err_BAD_CALLBACK_PARAM && (output.width() == 0 || output.height() == 0)) return;
    if (!faults.any()) Fail("render failed with error %d and no fault", int(err));
    if (err != PF_Err_OUT_OF_MEMORY) Fail("render answered error %d", int(err));
}

bool SameBytes(const World& a, const World& b) {
    return a.storage == b.storage;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    const FrameHead head = ReadFrameHead(in);
    const bool deep = head.options & 1;
    host::RenderOptions render;
    render.deep = deep;
    if (head.options & 2) {
        render.output_width = in.U8() % 129;
        render.output_height = in.U8() % 129;
    }
    render.quality = PF_Quality(in.I32());
    render.downsample_x.num = in.I32();
    render.downsample_x.den = in.U32();
    render.downsample_y.num = in.I32();
    render.downsample_y.den = in.U32();
    render.current_time = in.I32();
    render.time_step = in.I32();
    render.time_scale = in.U32();

    std::vector<World> textures;
    for (int k = in.U8() % 4; k > 0; --k) {
        const int32_t w = in.U8() % 41, h = in.U8() % 41;
        textures.push_back(Picture(w, h, in.U8() & 1, uint8_t(k * 50)));
    }
    std::vector<host::Mask> masks;
    for (int k = in.U8() % 3; k > 0; --k) masks.push_back(ReadMask(in));

    Faults faults;
    const uint8_t fault_bits = in.U8();
    faults.lock_fails = fault_bits & 1;
    faults.no_basic_suite = fault_bits & 2;
    faults.no_param_utils = fault_bits & 4;
    faults.no_path_query = fault_bits & 8;
    faults.no_path_data = fault_bits & 16;
    faults.from_global_setup = fault_bits & 32;
    faults.refuse_allocation = in.U16();

    Host h(PluginPath());
    if (faults.from_global_setup) Apply(h, faults);
    PF_Err err = h.GlobalSetup();
    CheckReleased(h, h.live_handles(), "global set-up");
    if (err == PF_Err_NONE) err = h.ParamsSetup();
    CheckReleased(h, h.live_handles(), "parameter set-up");
    if (err != PF_Err_NONE) {
        if (!faults.from_global_setup || !faults.any()) Fail("set-up failed with error %d and no fault", int(err));
        h.GlobalSetdown();
        return 0;
    }

    World input = Picture(head.width, head.height, false, 0);
    if (head.options & 8) input.Fill8(PF_Pixel8{0, 0, 0, 0});
    h.SetInputLayer(input);
    for (World& t : textures) h.AddLayer(std::move(t));
    h.SetMasks(std::move(masks));
    for (int k = in.U8(); k > 0; --k) SetRawValue(h, in, int32_t(textures.size()));

    if (!faults.from_global_setup) Apply(h, faults);
    err = RenderChecked(h, render);
    CheckRenderError(err, faults, h.output());
    if (head.options & 4) {
        const World first = h.output();
        h.FailAllocationNumber(0);
        const PF_Err again = RenderChecked(h, render);
        if (!faults.any() && (again != err || !SameBytes(first, h.output())))
            Fail("a second render of the same frame differs (error %d, then %d)", int(err), int(again));
    }
    Apply(h, Faults{});
    h.GlobalSetdown();
    CheckReleased(h, 0, "global set-down");
    return 0;
}
