// The render call, step by step: geometry, base image, settings, scratch worlds, DevicePath, texture
// checkouts, masks, the passes, cleanup.
//
// Choices of this implementation where the host's contract leaves room:
// - An input layer of zero width or height renders nothing: 0 is returned and the output is untouched.
// - Every write is clipped to the output frame. The base image is the host's whole-frame copy when the
//   output has the input's size; otherwise the overlapping rows are copied (or cleared) here. Where the
//   input's pixels are at the output's depth the render lays the base image itself, just before the
//   first pass writes the output: the pixels no pass writes with streamed stores; the part the passes
//   merge into by the first merge, each row segment just before it merges there; when the shape pass
//   composites straight into the output and nothing merges into it before, the composite lays its own
//   box, a row just before it composites there. The passes composite and merge into the output with
//   writes clipped to its size, so a smaller output holds exactly the top-left part of the full-size
//   render.
// - Mask sizes are 64-bit; a mask side beyond the 32-bit range, or a plane the host will not give, is
//   out-of-memory (4), as is a scratch world or world record that cannot be had. Every such failure
//   releases everything already obtained and leaves the base image in the output.
// - Allocation order: mask vertices and figure storage for a large mask (from the arena), mask bit
//   buffers 1, 2, 3, then the cover buffer, then the surfaces (plain records over the buffers), the
//   stages' working memory (from the arena), then the scratch worlds (record, world; first, second).
//   The scratch worlds come last because they cover only what the passes can write: the masks'
//   coverage reach, widened along the rows by the blurs' spread, clipped to the frame (memory follows
//   the figure, not the frame).
// - A texture layer that was checked out but has no pixels, no size or another depth than the render's
//   is handed to the fill evaluator as absent (the fill keeps its colour 1); it is still checked in.
#include "render/pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "composite/blur.h"
#include "composite/fill_evaluator.h"
#include "composite/layer_composite.h"
#include "core/param_indices.h"
#include "geometry/figures.h"
#include "geometry/placement.h"
#include "geometry/shape_path.h"
#include "raster/coverage.h"
#include "raster/draw_pass.h"
#include "raster/mask.h"
#include "raster/stroke.h"
#include "raster/sweep.h"
#include "render/mask_path.h"
#include "render/plans.h"
#include "render/settings.h"
#include "render/world_views.h"
#include "services/host_services.h"

namespace tessel {

// ---- render region and reference boxes -----------------------------------------------------------

RenderRegion ComputeRenderRegion(const RenderSettings& rs, int32_t W, int32_t H) {
    const int64_t s = rs.ss_per_px;
    const int64_t sw = s * W, sh = s * H;
    RenderRegion r{0, 0, sw, sh};
    const auto add_on_its_side = [&r](int64_t dx, int64_t dy) {
        if (dx > 0) r.right += dx; else r.left += dx;
        if (dy > 0) r.bottom += dy; else r.top += dy;
    };
    if (rs.extrusion_enabled) {
        const int64_t dx = rs.extrude_dx_ss, dy = rs.extrude_dy_ss;
        r.left = std::min<int64_t>(0, dx);
        r.right = std::max(sw, sw + dx);
        r.top = std::min<int64_t>(0, dy);
        r.bottom = std::max(sh, sh + dy);
    }
    const int64_t e = rs.outline_width_ss / 2 + 1;
    r.left -= e;
    r.top -= e;
    r.right += e;
    r.bottom += e;
    if (rs.extrusion_enabled) add_on_its_side(rs.extrude_dx_ss, rs.extrude_dy_ss);
    if (rs.shadow_enabled) add_on_its_side(s * rs.shadow_dx_px, s * rs.shadow_dy_px);
    return r;
}

ReferenceBox ExtrusionBoxOf(const RenderRegion& region, int32_t s) {
    const double sd = s;
    return ReferenceBox{static_cast<double>(region.left) / sd, static_cast<double>(region.top) / sd,
                        static_cast<double>(region.right) / sd + 1, static_cast<double>(region.bottom) / sd + 1};
}

ReferenceBox FrameBoxOf(int32_t W, int32_t H) {
    return ReferenceBox{0, 0, static_cast<double>(W) + 1, static_cast<double>(H) + 1};
}

bool MaskPlaneSize(int32_t s, int32_t W, int32_t H, int64_t* row_bytes, size_t* plane_bytes) {
    if (s < 1 || W < 1 || H < 1) return false;
    const int64_t sw = int64_t{s} * W, sh = int64_t{s} * H;
    // The masks address their pixels with 32-bit coordinates.
    if (sw > std::numeric_limits<int32_t>::max() || sh > std::numeric_limits<int32_t>::max()) return false;
    const int64_t R = ((sw + 15) / 16) * 2;
    // R < 2^29 and sh < 2^31: the product fits in 64 bits.
    const int64_t plane = R * sh;
    if (static_cast<uint64_t>(plane) > std::numeric_limits<size_t>::max()) return false;
    *row_bytes = R;
    *plane_bytes = static_cast<size_t>(plane);
    return true;
}

// ---- the render call's resources -----------------------------------------------------------------

namespace {

// A box of mask pixels: columns [left, right), rows [top, bottom).
struct MaskBox {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
};

enum FillRole : int { kSolid = 0, kOutline = 1, kExtrusion = 2 };

// Everything one render call owns; released by Cleanup in a fixed order, whatever was reached.
struct RenderCall {
    PF_InData* in = nullptr;
    PF_EffectWorld* input = nullptr;
    PF_EffectWorld* output = nullptr;
    int32_t W = 0, H = 0;
    bool deep = false;

    // Texture layers: the checked-out records (valid until check-in) and whether each checkout
    // succeeded; `texture` is the layer handed to the fill evaluator (bound to the host's sampler in
    // `texture_binding`), null when absent or unusable.
    PF_ParamDef texture_param[3] = {};
    bool checked_out[3] = {};
    HostTexture texture_binding[3] = {};
    const Texture* texture[3] = {};

    // Mask bit buffers 1..4 (fill, outline, extrusion, cover).
    HostBlock bits[4] = {};

    // Scratch worlds: the world record lives in a block; `made` tells whether new_world handed out a
    // world that must be disposed.
    PF_EffectWorld* scratch[2] = {};
    bool scratch_made[2] = {};
    // Where the scratch worlds lie in the frame, and their size in pixels.
    ScratchOrigin scratch_origin;
    int32_t scratch_w = 0, scratch_h = 0;
    // The first scratch world holds the opacity of the masks' composite (left there by the shadow pass).
    bool scratch_holds_opacity = false;
    // What the last blur found of the first scratch world's opacity, while the world is unchanged.
    BlurOpaqueRows scratch_opacity_found;
    // The shadow's and the glow's composite: their opacities alone, over the scratch worlds' pixels (one
    // channel a pixel, a quarter of a world's bytes), taken from the working memory when first needed.
    // While it holds them (scratch_holds_opacity), the first scratch world is not written by those passes.
    void* opacity_plane = nullptr;
    bool opacity_plane_tried = false;

    // "Base layer": the output starts as the input layer (else transparent black).
    bool base_layer = false;
    // The base image is not laid yet (see BaseLaidByRender): the first pass that writes the output lays
    // it. A render that fails before then lays it whole on its way out.
    bool base_owed = false;

    // The render's working memory over the host's memory handles: mask vertices, figure storage beyond
    // the fixed capacity (large mask outlines), the stages' paths, edges and sweep planes.
    Arena arena;
};

void Cleanup(RenderCall* rc) {
    const PF_InData& in = *rc->in;
    // 1. Texture layers, in the order solid, outline, extrusion; only successful checkouts.
    for (int i = 0; i < 3; ++i) {
        if (rc->checked_out[i] && in.inter.checkin_param) in.inter.checkin_param(in.effect_ref, &rc->texture_param[i]);
        rc->checked_out[i] = false;
    }
    // 2-3. Our masks' drawing surfaces, pens and bitmaps are plain records over the bit buffers: nothing
    // to delete before the buffers go.
    // 4. Mask bit buffers 1, 2, 3, 4.
    for (HostBlock& b : rc->bits) FreeHostBlock(in, &b);
    // 5. Scratch worlds: the world, then its record.
    for (int i = 0; i < 2; ++i) {
        if (rc->scratch_made[i] && in.utils->dispose_world) in.utils->dispose_world(in.effect_ref, rc->scratch[i]);
        rc->scratch_made[i] = false;
        FreeBlock(in, rc->scratch[i]);
        rc->scratch[i] = nullptr;
    }
    // 6. The working memory: figure storage and everything the stages took.
    ReleaseArena(&rc->arena);
}

PF_Err LayBaseImage(RenderCall* rc, bool base_layer);

PF_Err Finish(RenderCall* rc, PF_Err err) {
    // The failure's own error is the render's, whatever the laying of the base image answers.
    if (rc->base_owed) (void)LayBaseImage(rc, rc->base_layer);
    rc->base_owed = false;
    Cleanup(rc);
    return err;
}

size_t PixelBytes(bool deep) { return deep ? sizeof(PF_Pixel16) : sizeof(PF_Pixel8); }

// Base pixel address of a world through the host's pixel address query, or its data field when the
// host offers no query.
uint8_t* WorldPixels(const PF_InData& in, PF_EffectWorld* world, bool deep) {
    if (deep && in.utils->get_pixel_data16) {
        PF_Pixel16* p = nullptr;
        if (in.utils->get_pixel_data16(world, nullptr, &p) == PF_Err_NONE && p) return reinterpret_cast<uint8_t*>(p);
    } else if (!deep && in.utils->get_pixel_data8) {
        PF_Pixel8* p = nullptr;
        if (in.utils->get_pixel_data8(world, nullptr, &p) == PF_Err_NONE && p) return reinterpret_cast<uint8_t*>(p);
    }
    return static_cast<uint8_t*>(world->data);
}

// Lays the base image into the output frame. The render writes W x H pixels; an output frame that is
// smaller than the input layer gets only the part that lies inside it. When the two frames have the
// same size the host copies the input (its error is the render's); otherwise the host's whole-frame copy
// cannot serve, and the overlapping rows are copied here, which needs the two frames at one depth.
PF_Err LayBaseImage(RenderCall* rc, bool base_layer) {
    PF_InData& in = *rc->in;
    PF_EffectWorld* out = rc->output;
    const int32_t cw = std::min(rc->W, out->width), ch = std::min(rc->H, out->height);
    const bool same_size = out->width == rc->W && out->height == rc->H;

    if (base_layer && same_size) return in.utils->copy(in.effect_ref, rc->input, out, nullptr, nullptr);

    uint8_t* dst = WorldPixels(in, out, rc->deep);
    if (!dst) return PF_Err_BAD_CALLBACK_PARAM;
    if (cw <= 0 || ch <= 0) return PF_Err_NONE;
    const size_t row_len = static_cast<size_t>(cw) * PixelBytes(rc->deep);

    if (base_layer) {
        const bool input_deep = (rc->input->world_flags & PF_WorldFlag_DEEP) != 0;
        if (input_deep != rc->deep) return PF_Err_BAD_CALLBACK_PARAM;
        const uint8_t* src = WorldPixels(in, rc->input, rc->deep);
        if (!src) return PF_Err_BAD_CALLBACK_PARAM;
        for (int64_t y = 0; y < ch; ++y)
            std::memmove(dst + y * int64_t{out->rowbytes}, src + y * int64_t{rc->input->rowbytes}, row_len);
        return PF_Err_NONE;
    }
    // Transparent black, row by row with the output's own row bytes.
    for (int64_t y = 0; y < ch; ++y) std::memset(dst + y * int64_t{out->rowbytes}, 0, row_len);
    return PF_Err_NONE;
}

// Whether the render lays the base image itself, row by row from the input's pixels (or transparent
// black), just before the first pass writes the output, instead of through the host's whole-frame copy
// at the start: it can where the input's pixels are at the output's depth. The pixels no pass writes are
// then laid once with stores that bypass the caches (nothing reads them again in this render), and the
// rest just before the passes write them.
bool BaseLaidByRender(const RenderCall& rc, bool base_layer) {
    if (rc.output->data == nullptr) return false;
    if (!base_layer) return true;
    const bool input_deep = (rc.input->world_flags & PF_WorldFlag_DEEP) != 0;
    return input_deep == rc.deep && rc.input->data != nullptr;
}

// Frames of at least this many bytes have the pixels that no pass writes laid with streamed stores:
// a frame that large does not stay in the caches from one render to the next, and bypassing them
// spares reading every line before writing it (a 33 MB frame is laid 2 to 3 times faster so); smaller
// frames are laid faster with ordinary stores (8 to 16 MB: 10 to 15% faster).
constexpr int64_t kStreamedFrameBytes = int64_t{32} << 20;

// Lays the base image into the output frame over the part of the frame that the render writes (see
// LayBaseImage) outside `box` (frame pixels), streamed when the frame is large; the pass that writes
// the box first (the composite or the blur's merge) lays the inside as it goes.
void LayBaseImageRows(RenderCall* rc, const ScratchBox& box) {
    PF_EffectWorld* out = rc->output;
    const int32_t cw = std::min(rc->W, out->width), ch = std::min(rc->H, out->height);
    if (cw <= 0 || ch <= 0) return;
    const int64_t pixel = static_cast<int64_t>(PixelBytes(rc->deep));
    const bool stream = int64_t{cw} * ch * pixel >= kStreamedFrameBytes;
    auto* dst = static_cast<uint8_t*>(out->data);
    const auto* src = rc->base_layer ? static_cast<const uint8_t*>(rc->input->data) : nullptr;
    const auto lay = [&](int64_t y, int32_t x0, int32_t x1, bool streamed) {
        if (x0 >= x1) return;
        uint8_t* to = dst + y * int64_t{out->rowbytes} + x0 * pixel;
        const uint8_t* from = src ? src + y * int64_t{rc->input->rowbytes} + x0 * pixel : nullptr;
        const size_t len = static_cast<size_t>((x1 - x0) * pixel);
        if (streamed) StreamBytes(to, from, len);
        else if (from) std::memmove(to, from, len);
        else std::memset(to, 0, len);
    };
    const bool empty = box.left >= box.right || box.top >= box.bottom;
    for (int64_t y = 0; y < ch; ++y) {
        if (empty || y < box.top || y >= box.bottom) {
            lay(y, 0, cw, stream);
            continue;
        }
        const int32_t left = std::clamp(box.left, 0, cw), right = std::clamp(box.right, 0, cw);
        lay(y, 0, left, stream);
        lay(y, right, cw, stream);
    }
    // The streamed stores are seen before anything written after them.
    if (stream) FinishStreamedBytes();
}

// The stage records of one render call, made once from the settings.
struct StagePlans {
    DrawPlan draw;
    SweepPlan sweep;
    CoveragePlan coverage;
    CompositePlan composite;
    BlurInput blur;
};

StagePlans MakeStagePlans(const RenderSettings& rs) {
    return StagePlans{DrawPlanOf(rs), SweepPlanOf(rs), CoveragePlanOf(rs), CompositePlanOf(rs), BlurInputOf(rs)};
}

// The part of the frame the scratch worlds must cover: the rows of the coverage reach (the composite
// writes nowhere else, and the horizontal blur keeps to the rows it reads), and its columns widened by
// how far each blurring pass spreads them along a row. At least one pixel.
ScratchBox ScratchWindowOf(const RenderSettings& rs, const StagePlans& plans, const CoverageMaps& maps, int32_t W,
                           int32_t H) {
    if (maps.reach_left >= maps.reach_right || maps.reach_top >= maps.reach_bottom) return ScratchBox{0, 0, 1, 1};
    int64_t left = maps.reach_left, right = maps.reach_right;
    const auto widen = [&](int32_t pass) {
        const BlurSpread spread = HorizontalSpread(pass, plans.blur);
        left = std::min(left, maps.reach_left - spread.before);
        right = std::max(right, maps.reach_right + spread.after);
    };
    if (rs.shadow_enabled) widen(kShadowPass);
    if (rs.glow_enabled) widen(kGlowPass);
    if (rs.blur_enabled) widen(kShapePass);
    ScratchBox box{static_cast<int32_t>(std::clamp<int64_t>(left, 0, W)), maps.reach_top,
                   static_cast<int32_t>(std::clamp<int64_t>(right, 0, W)), maps.reach_bottom};
    if (box.left >= box.right || box.top >= box.bottom || box.bottom > H) return ScratchBox{0, 0, 1, 1};
    return box;
}

// The part of the frame the passes merge into the output, within the output: the scratch worlds'
// columns, and their rows widened by how far each blurring pass carries them down the columns (the
// vertical blur writes the output only, and may pass the scratch worlds' rows). A composite straight
// into the output writes inside its coverage reach, which the scratch worlds cover.
ScratchBox MergedBoxOf(const RenderCall& rc, const RenderSettings& rs, const StagePlans& plans) {
    int64_t above = 0, below = 0;
    const auto widen = [&](int32_t pass) {
        const BlurSpread spread = VerticalSpread(pass, plans.blur);
        above = std::max(above, spread.before);
        below = std::max(below, spread.after);
    };
    if (rs.shadow_enabled) widen(kShadowPass);
    if (rs.glow_enabled) widen(kGlowPass);
    if (rs.blur_enabled) widen(kShapePass);
    const int64_t cw = std::min(rc.W, rc.output->width), ch = std::min(rc.H, rc.output->height);
    const int64_t left = rc.scratch_origin.x, top = rc.scratch_origin.y;
    return ScratchBox{static_cast<int32_t>(std::clamp<int64_t>(left, 0, cw)),
                      static_cast<int32_t>(std::clamp<int64_t>(top - above, 0, ch)),
                      static_cast<int32_t>(std::clamp<int64_t>(left + rc.scratch_w, 0, cw)),
                      static_cast<int32_t>(std::clamp<int64_t>(top + rc.scratch_h + below, 0, ch))};
}

// Both scratch worlds or none, over `window` of the frame, deep when the render is; the pixels are not
// cleared here (each pass clears the first world where it composites, and the blur writes the second
// where it reads it afterwards).
bool AllocateScratchWorlds(RenderCall* rc, const ScratchBox& window) {
    PF_InData& in = *rc->in;
    rc->scratch_origin = ScratchOrigin{window.left, window.top};
    rc->scratch_w = window.right - window.left;
    rc->scratch_h = window.bottom - window.top;
    for (int i = 0; i < 2; ++i) {
        rc->scratch[i] = static_cast<PF_EffectWorld*>(NewBlock(in, sizeof(PF_EffectWorld)));
        if (!rc->scratch[i]) return false;
        const int32_t flags = rc->deep ? PF_NewWorldFlag_DEEP_PIXELS : PF_NewWorldFlag_NONE;
        const PF_Err err = in.utils->new_world(in.effect_ref, rc->scratch_w, rc->scratch_h, flags, rc->scratch[i]);
        rc->scratch_made[i] = err == PF_Err_NONE;
        if (err != PF_Err_NONE || !rc->scratch[i]->data || rc->scratch[i]->width < rc->scratch_w ||
            rc->scratch[i]->height < rc->scratch_h)
            return false;
    }
    return true;
}

// Builds the DevicePath: the mask outline when "Figure Path" names a mask the host hands out,
// otherwise the standard figure; then turned about the centre and truncated.
PF_Err BuildDevicePath(RenderCall* rc, const RenderSettings& rs, ShapePathStorage* shape_storage,
                       DevicePathStorage* device_storage, DevicePath* device) {
    const FigureInput figure = FigureInputOf(rs);
    const ShapeFrame frame = MakeShapeFrame(figure);
    ShapePath path = shape_storage->View();
    bool in_use = false;
    if (rs.mask_path_id != 0) {
        const PF_Err err = ReadMaskPath(*rc->in, rs.mask_path_id, rs.ss_per_px, &rc->arena, shape_storage, &path, &in_use);
        if (err != PF_Err_NONE) return err;
    }
    if (!in_use) {
        // The generator state belongs to this call, so renders on several threads do not meet.
        ShapeRandom rng;
        path = shape_storage->View();
        BuildStandardFigure(figure, frame, &rng, &path);
    }
    *device = device_storage->View();
    if (path.count > device->capacity) {
        const size_t n = static_cast<size_t>(path.count);
        auto* points = static_cast<DevicePoint*>(ArenaAllocate(&rc->arena, n * sizeof(DevicePoint)));
        auto* types = static_cast<uint8_t*>(ArenaAllocate(&rc->arena, n));
        if (!points || !types) return PF_Err_OUT_OF_MEMORY;
        *device = DevicePath{points, types, 0, path.count};
    }
    PlaceShapePath(path, frame, device);
    return PF_Err_NONE;
}

// Checks out a texture layer at the frame's time. A layer without pixels, of no size or of another depth
// than the render's is kept checked out (so it is checked in) but given to the fill as absent.
void CheckOutTexture(RenderCall* rc, FillRole role, int32_t index) {
    PF_InData& in = *rc->in;
    if (!in.inter.checkout_param) return;
    PF_ParamDef* def = &rc->texture_param[role];
    *def = PF_ParamDef{};
    const PF_Err err = in.inter.checkout_param(in.effect_ref, index, in.current_time, in.time_step,
                                               in.time_scale, def);
    rc->checked_out[role] = err == PF_Err_NONE;
    if (!rc->checked_out[role]) return;
    PF_EffectWorld* world = &def->u.ld.ld;
    if (def->param_type != PF_Param_LAYER) return;
    HostTexture* binding = &rc->texture_binding[role];
    BindHostTexture(in, world, binding);
    if (TextureUsable(&binding->texture.image, rc->deep)) rc->texture[role] = &binding->texture;
}

// The part of the masks any pass can set, in mask pixels, clipped to the masks: the DevicePath's box
// (every flattened point lies in the hull of the path's points) grown by the widest pen's reach, and
// by the extrusion's offset on its side (the sweep's copies and the pressed face lie between the
// source and the source moved by the whole offset). Empty when nothing can be drawn. Every set bit of
// every pass lies in it. Without `swept`, the offset is left out: what the drawing itself can set.
MaskBox ComputeMaskReach(const RenderSettings& rs, const DevicePath& device, int32_t W, int32_t H, bool swept = true) {
    MaskBox box;
    if (device.count <= 0 || device.points == nullptr) return box;
    int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
    for (int32_t i = 0; i < device.count; ++i) {
        x0 = std::min<int64_t>(x0, device.points[i].x), x1 = std::max<int64_t>(x1, device.points[i].x);
        y0 = std::min<int64_t>(y0, device.points[i].y), y1 = std::max<int64_t>(y1, device.points[i].y);
    }
    const int32_t pen = std::max({rs.outline_width_ss, rs.inner_gap_ss, rs.inner_line_ss, 0});
    const int64_t grow = static_cast<int64_t>(std::ceil(StrokeReach(pen))) + 2;
    x0 -= grow, y0 -= grow, x1 += grow + 1, y1 += grow + 1;
    if (swept && rs.extrusion_enabled) {
        if (rs.extrude_dx_ss < 0) x0 += rs.extrude_dx_ss; else x1 += rs.extrude_dx_ss;
        if (rs.extrude_dy_ss < 0) y0 += rs.extrude_dy_ss; else y1 += rs.extrude_dy_ss;
    }
    const int64_t sw = int64_t{rs.ss_per_px} * W, sh = int64_t{rs.ss_per_px} * H;
    box.left = std::clamp<int64_t>(x0, 0, sw), box.right = std::clamp<int64_t>(x1, 0, sw);
    box.top = std::clamp<int64_t>(y0, 0, sh), box.bottom = std::clamp<int64_t>(y1, 0, sh);
    // The compositor reads whole blocks of s rows (and whole bytes of a row): the box takes in the
    // blocks it touches.
    const int64_t s = rs.ss_per_px > 0 ? rs.ss_per_px : 1;
    box.top -= box.top % s;
    box.bottom = std::min(sh, (box.bottom + s - 1) / s * s);
    return box;
}

// Creates mask bit buffers 1 to 3, then the cover set (buffer 4, when the press acts), then the surfaces.
// No buffer is cleared here: every stage reads and writes a mask only inside the dirty boxes it makes
// (within the reach), whole 64-bit words of them at most, so the rest of a plane is never seen. Over
// the reach each mask owes its clear (OweClear, 64-pixel words wide for the word-wide reads), and its
// writer clears the owed rows as it comes to them: the drawing the fill and the outline (within the
// reach without the extrusion's offset), the sweep the extrusion mask, the press the cover. The
// extrusion mask of a render without extrusion is never written nor read.
bool CreateMasks(RenderCall* rc, const RenderSettings& rs, const DrawPlan& draw, const MaskBox& reach,
                 const MaskBox& drawn, MaskSet* masks) {
    int64_t R = 0;
    size_t plane = 0;
    if (!MaskPlaneSize(rs.ss_per_px, rc->W, rc->H, &R, &plane)) return false;
    const int32_t sw = rs.ss_per_px * rc->W, sh = rs.ss_per_px * rc->H;
    const bool cover = rs.cover_press_fraction > 0 && rs.style_group != StyleGroup::kOutline;
    for (int i = 0; i < (cover ? 4 : 3); ++i) {
        if (!NewHostBlock(*rc->in, plane, &rc->bits[i])) return false;
    }
    InitMaskSurface(&masks->fill, rc->bits[0].bytes, R, sw, sh, true);
    InitMaskSurface(&masks->outline, rc->bits[1].bytes, R, sw, sh, rs.style_group != StyleGroup::kOutline);
    InitMaskSurface(&masks->extrusion, rc->bits[2].bytes, R, sw, sh, true);
    if (cover) InitMaskSurface(&masks->cover, rc->bits[3].bytes, R, sw, sh, true);
    OweClear(&masks->fill, drawn.left, drawn.top, drawn.right, drawn.bottom);
    OweClear(&masks->outline, drawn.left, drawn.top, drawn.right, drawn.bottom);
    OweClear(&masks->extrusion, reach.left, reach.top, reach.right, reach.bottom);
    if (cover) OweClear(&masks->cover, reach.left, reach.top, reach.right, reach.bottom);
    SetUpSurfaces(masks, draw);
    return true;
}

// After the drawing: the compositor reads the fill and the outline inside their dirty boxes in whole
// blocks of s rows, so the owed rows down to the end of the last block are cleared (the drawing
// cleared those above its last row). The rows below stay owed and are never read.
void SettleDrawnBlocks(MaskSurface* mask, int32_t s) {
    if (mask->dirty_top >= mask->dirty_bottom || mask->dirty_left >= mask->dirty_right || s <= 0) return;
    const int64_t bottom = std::min<int64_t>(mask->height, (int64_t{mask->dirty_bottom} + s - 1) / s * s);
    SettleBeforeWriting(mask, bottom - 1);
}

// Each plane's box in output pixels from its dirty box (every set bit lies inside it), so that the
// compositor reads a plane only where it can hold coverage.
void SetPlaneBoxes(const MaskSet& masks, CoverageMaps* maps) {
    const int64_t s = maps->ss_per_px;
    if (s <= 0) return;
    const MaskSurface* planes[3] = {&masks.fill, &masks.outline, &masks.extrusion};
    for (int32_t k = 0; k < 3; ++k) {
        const MaskSurface& m = *planes[k];
        CoverageMaps::PlaneBox& box = maps->plane_box[k];
        box = CoverageMaps::PlaneBox{};
        if (m.dirty_top >= m.dirty_bottom || m.dirty_left >= m.dirty_right) continue; // nothing set
        box.left = static_cast<int32_t>(std::clamp<int64_t>(m.dirty_left / s, 0, maps->width_px));
        box.top = static_cast<int32_t>(std::clamp<int64_t>(m.dirty_top / s, 0, maps->height_px));
        box.right = static_cast<int32_t>(std::clamp<int64_t>((m.dirty_right + s - 1) / s, 0, maps->width_px));
        box.bottom = static_cast<int32_t>(std::clamp<int64_t>((m.dirty_bottom + s - 1) / s, 0, maps->height_px));
    }
    maps->plane_boxes_known = true;
}

// Draw and sweep the masks, and make their maps (the fill and the outline separated as they are
// counted). Nothing in them depends on the pass, so every pass composites
// from the one set made here. A stage that cannot get its working memory answers out-of-memory before
// any pass reaches the output.
PF_Err MakeMasks(RenderCall* rc, const RenderSettings& rs, const StagePlans& plans, MaskSet* masks,
                 const DevicePath& device, const MaskBox& reach, CoverageMaps* maps) {
    if (const Err err = DrawMasks(&rc->arena, masks, device, plans.draw); err != kErrNone) return err;
    SettleDrawnBlocks(&masks->fill, rs.ss_per_px);
    SettleDrawnBlocks(&masks->outline, rs.ss_per_px);
    if (rs.extrusion_enabled && masks->cover.bits != nullptr) {
        // The press replaces the fill by the face moved along the extrusion, reading the drawn fill only
        // inside its dirty box first: the whole reach is owed there, drawing and all.
        OweClear(&masks->fill, reach.left, reach.top, reach.right, reach.bottom);
    }
    if (rs.extrusion_enabled) {
        if (const Err err = SweepExtrusion(&rc->arena, masks, plans.sweep); err != kErrNone) return err;
    }
    *maps = MakeCoverageMaps(*masks, plans.coverage, rc->W, rc->H);
    SetPlaneBoxes(*masks, maps);
    // The fill and the outline are kept apart as they are counted (each coverage row reads both planes'
    // rows together), not by a pass over the planes: the counts are those of the separated masks.
    maps->minus_role = rs.outline_under_fill ? 1 : 0;
    return PF_Err_NONE;
}

// The coverages counted once when more than one pass composites (a shadow or a glow besides the
// shape), at 8 x 8 supersampling, where they take an eighth of the memory of the mask planes they
// are counted from and each later pass reads 3 bytes a pixel instead of 24. Without them (no memory
// for them, or one composite) every pass counts the planes itself, with the same result.
// The gradient fills among them are evaluated once as well (the outline's only when its own fill is
// used), where each needs the memory of the coverages' box at the render's depth.
CoverageCounts CountCoverageForPasses(RenderCall* rc, const RenderSettings& rs, const StagePlans& plans,
                                      const CoverageMaps& maps, const FillDescription fills[3]) {
    CoverageCounts counts;
    if (!(rs.shadow_enabled || rs.glow_enabled) || maps.ss_per_px != 8) return counts;
    const size_t bytes = CoverageCountsBytes(maps);
    if (bytes == 0) return counts;
    auto* memory = static_cast<uint8_t*>(ArenaAllocate(&rc->arena, bytes));
    if (memory == nullptr) return counts;
    CountCoverage(maps, memory, &counts);
    for (int32_t role = 0; role < 3; ++role) {
        if (!FillWorthKeeping(fills[role]) || FillIsConstant(fills[role], rc->deep) ||
            (role == kOutline && !plans.composite.evaluate_outline))
            continue;
        void* pixels = ArenaAllocate(&rc->arena, KeptFillBytes(counts, rc->deep));
        if (pixels != nullptr) KeepFill(fills[role], role, rc->deep, pixels, &counts);
    }
    return counts;
}

// The three fills of the render (solid, outline, extrusion), the same for every pass.
void MakeFills(const RenderCall& rc, const RenderSettings& rs, FillDescription fills[3]) {
    const RenderRegion region = ComputeRenderRegion(rs, rc.W, rc.H);
    const ReferenceBox frame_box = FrameBoxOf(rc.W, rc.H);
    const ReferenceBox extrusion_box = ExtrusionBoxOf(region, rs.ss_per_px);
    const auto fill = [&](const FillSettings& f, const ReferenceBox& b, const Texture* texture) {
        return MakeFillDescription(f, rc.deep, b.top, b.left, b.right, b.bottom, texture);
    };
    fills[kSolid] = fill(rs.solid, frame_box, rc.texture[kSolid]);
    fills[kOutline] = fill(rs.outline, frame_box, rc.texture[kOutline]);
    fills[kExtrusion] = fill(rs.extrusion, extrusion_box, rc.texture[kExtrusion]);
}

// The opacity plane over the scratch worlds' pixels, null when the working memory has no room for it
// (the passes then composite into the first scratch world).
// It has the first scratch world's size, so that the composite and the blur clip to the same columns
// and rows as over that world.
ImageView OpacityPlane(RenderCall* rc) {
    const PF_EffectWorld* world = rc->scratch[0];
    const int32_t width = world != nullptr ? world->width : 0, height = world != nullptr ? world->height : 0;
    const size_t channel_bytes = rc->deep ? sizeof(uint16_t) : sizeof(uint8_t);
    const int64_t row_bytes = int64_t{width} * static_cast<int64_t>(channel_bytes);
    if (!rc->opacity_plane_tried) {
        rc->opacity_plane_tried = true;
        if (width > 0 && height > 0)
            rc->opacity_plane = ArenaAllocate(&rc->arena, static_cast<size_t>(row_bytes) * static_cast<size_t>(height));
    }
    ImageView plane;
    plane.pixels = rc->opacity_plane;
    plane.width_px = width;
    plane.height_px = height;
    plane.row_bytes = row_bytes;
    plane.depth_bits = rc->deep ? 16 : 8;
    return plane;
}

// One pass: composite the masks, and for a scratch destination blur and merge.
void RunPass(RenderCall* rc, const RenderSettings& rs, const StagePlans& plans, int32_t pass, const CoverageMaps& maps,
             const FillDescription fills[3], const CoverageCounts& counts) {

    // The composite writes only inside its coverage reach: only that part of the scratch world is
    // cleared before it and read by the blur after it.
    const ScratchBox written{maps.reach_left, maps.reach_top, maps.reach_right, maps.reach_bottom};
    const ScratchOrigin origin = rc->scratch_origin;
    const ScratchBox written_in_scratch{written.left - origin.x, written.top - origin.y, written.right - origin.x,
                                        written.bottom - origin.y};
    const bool have_scratch = rc->scratch[0] != nullptr;
    const bool to_scratch = have_scratch && (pass != kShapePass || rs.blur_enabled);
    const ImageView input = ViewOfWorld(rc->input);
    BaseImage merge_base;
    const bool merge_lays_base = to_scratch && rc->base_owed;
    if (merge_lays_base) {
        // The passes merge into the output only inside the merged box: the base image around it now
        // (streamed in a large frame), inside it by this pass's merge as it goes.
        merge_base.box = MergedBoxOf(*rc, rs, plans);
        merge_base.image = rc->base_layer ? &input : nullptr;
        LayBaseImageRows(rc, merge_base.box);
        rc->base_owed = false;
    }
    // The shadow and the glow blur only the opacity of their scratch world, and that opacity is the same
    // for both (the blur only reads the first scratch world): the glow blurs what the shadow pass
    // composited, unless a texture layer is sampled (every pass samples its textures afresh).
    const bool opacity_only = to_scratch && pass != kShapePass;
    const bool sampled = rc->texture[kSolid] || rc->texture[kOutline] || rc->texture[kExtrusion];
    // Those opacities go into the opacity plane where there is one: the composite writes every pixel of
    // its reach there, and the blur reads nothing else.
    ImageView plane;
    if (opacity_only) plane = OpacityPlane(rc);
    const bool to_plane = plane.pixels != nullptr;
    if (!(opacity_only && rc->scratch_holds_opacity && !sampled)) {
        // A 16-bit scratch world is cleared by the composite itself, a row just before it is composited
        // (the written box is the reach the composite covers); an 8-bit one through the host's fill.
        const bool clear_in_composite = to_scratch && rc->deep;
        if (to_scratch && !clear_in_composite && !to_plane)
            ClearScratch(*rc->in, rc->scratch[0], rc->scratch_w, rc->scratch_h, rc->deep, &written_in_scratch);
        ImageView dest = to_plane ? plane : ViewOfWorld(to_scratch ? rc->scratch[0] : rc->output);
        CompositePlan composite = plans.composite;
        composite.opacity_only = opacity_only;
        composite.opacity_plane = to_plane;
        composite.clear_first = clear_in_composite;
        if (!to_scratch && rc->base_owed) {
            // The base image around the composite's box here, inside it by the composite.
            LayBaseImageRows(rc, CompositeBox(maps, dest));
            rc->base_owed = false;
            composite.clear_first = true;
            composite.base = rc->base_layer ? &input : nullptr;
        }
        CompositePass(maps, composite, fills, &dest, to_scratch ? origin : ScratchOrigin{},
                      counts.bytes != nullptr ? &counts : nullptr);
        rc->scratch_holds_opacity = opacity_only;
        rc->scratch_opacity_found.found = false;
    }
    if (to_scratch) {
        ImageView scratch1 = to_plane ? plane : ViewOfWorld(rc->scratch[0]), scratch2 = ViewOfWorld(rc->scratch[1]);
        ImageView output = ViewOfWorld(rc->output);
        BlurInput blur = plans.blur;
        blur.opacity_plane = to_plane;
        BlurAndMerge(pass, blur, &scratch1, &scratch2, &output, rc->W, rc->H, &written, origin,
                     merge_lays_base ? &merge_base : nullptr, &rc->scratch_opacity_found);
    }
}

bool HasHostServices(const PF_InData& in) {
    const PF_UtilCallbacks* u = in.utils;
    return u && u->host_new_handle && u->host_lock_handle && u->host_unlock_handle && u->host_dispose_handle &&
           u->new_world && u->dispose_world && u->copy;
}

} // namespace

// ---- the render call -----------------------------------------------------------------------------

PF_Err Render(PF_InData* in_data, PF_OutData*, PF_ParamList params, PF_LayerDef* output) {
    if (!in_data || !params || !output) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    for (int i = 0; i < kParamCount; ++i)
        if (!params[i]) return PF_Err_INTERNAL_STRUCT_DAMAGED;

    RenderCall rc;
    rc.in = in_data;
    rc.input = &params[kParamInput]->u.ld.ld;
    rc.output = output;
    rc.W = rc.input->width;
    rc.H = rc.input->height;
    rc.deep = (output->world_flags & PF_WorldFlag_DEEP) != 0;
    rc.arena = MakeArena(HostBlockSource(in_data));

    // An empty input layer has nothing to render; its (empty) output is left as it is.
    if (rc.W <= 0 || rc.H <= 0) return PF_Err_NONE;
    if (!HasHostServices(*in_data)) return PF_Err_INVALID_CALLBACK;

    // 2. Settings.
    RenderSettings rs = ReadRenderSettings(params, *in_data, rc.deep);

    // 3-4. Base image, laid now unless the shape pass's composite lays it. Nothing is allocated yet, so
    // an error returns at once.
    rc.base_layer = params[kParamBaseLayer]->u.bd.value != 0;
    rc.base_owed = BaseLaidByRender(rc, rc.base_layer);
    if (!rc.base_owed) {
        if (const PF_Err err = LayBaseImage(&rc, rc.base_layer); err != PF_Err_NONE) return err;
    }

    // 5. The DevicePath, built once and drawn unchanged by every pass.
    ShapePathStorage shape_storage;
    DevicePathStorage device_storage;
    DevicePath device;
    if (const PF_Err err = BuildDevicePath(&rc, rs, &shape_storage, &device_storage, &device); err != PF_Err_NONE)
        return Finish(&rc, err);

    // 6. Texture layers at the frame's time, under their conditions.
    if (SolidTextureNeeded(rs)) CheckOutTexture(&rc, kSolid, rs.solid.texture_index);
    if (OutlineTextureNeeded(rs)) CheckOutTexture(&rc, kOutline, rs.outline.texture_index);
    if (ExtrusionTextureNeeded(rs)) CheckOutTexture(&rc, kExtrusion, rs.extrusion.texture_index);

    // 7. Under Style "Outline" the one visible mask is painted with the outline's fill, texture included.
    if (rs.style_group == StyleGroup::kOutline) {
        ApplyOutlineSubstitution(&rs);
        rc.texture[kSolid] = rc.texture[kOutline];
    }

    // 8. Masks and surfaces.
    const StagePlans plans = MakeStagePlans(rs);
    MaskSet masks;
    const MaskBox reach = ComputeMaskReach(rs, device, rc.W, rc.H);
    if (!CreateMasks(&rc, rs, plans.draw, reach, ComputeMaskReach(rs, device, rc.W, rc.H, false), &masks))
        return Finish(&rc, PF_Err_OUT_OF_MEMORY);

    // 9. The masks drawn, swept and separated once for every pass.
    CoverageMaps maps;
    if (const PF_Err err = MakeMasks(&rc, rs, plans, &masks, device, reach, &maps); err != PF_Err_NONE)
        return Finish(&rc, err);

    // 10. Scratch worlds when a blur, a shadow or a glow needs them, over what the passes can write.
    if (rs.blur_enabled || rs.glow_enabled || rs.shadow_enabled) {
        if (!AllocateScratchWorlds(&rc, ScratchWindowOf(rs, plans, maps, rc.W, rc.H)))
            return Finish(&rc, PF_Err_OUT_OF_MEMORY);
    }

    // 11. Passes in the order shadow, glow, shape, over the same masks.
    FillDescription fills[3];
    MakeFills(rc, rs, fills);
    const CoverageCounts counts = CountCoverageForPasses(&rc, rs, plans, maps, fills);
    if (rs.shadow_enabled) RunPass(&rc, rs, plans, kShadowPass, maps, fills, counts);
    if (rs.glow_enabled) RunPass(&rc, rs, plans, kGlowPass, maps, fills, counts);
    RunPass(&rc, rs, plans, kShapePass, maps, fills, counts);

    // 12. Cleanup.
    return Finish(&rc, PF_Err_NONE);
}

} // namespace tessel
