// Shadow, glow and blur: TentBlur of the first scratch world through the second into the output frame.
#pragma once

#include <cstdint>

#include "composite/scratch_box.h"
#include "core/image.h"
#include "core/settings.h"

namespace tessel {

enum RenderPass : int32_t { kShadowPass = 1, kGlowPass = 2, kShapePass = 3 };

// Tent radii in output pixels, the ceiling of each blur amount scaled by the host's downsampling:
// b from "Blurriness" (0 unless it is above 0), s from the shadow blurriness, g from the glow radius.
struct BlurRadii {
    int64_t blur_x_px = 0, blur_y_px = 0;     // b
    int64_t shadow_x_px = 0, shadow_y_px = 0; // s
    int64_t glow_x_px = 0, glow_y_px = 0;     // g
};

// What the blur needs of the settings.
struct BlurInput {
    bool deep = false;  // 16-bit pixels
    BlurRadii radii;
    int32_t shadow_dx_px = 0, shadow_dy_px = 0; // where the shadow lands
    DepthPixel shadow_color = {}, glow_color = {};
    // The shadow's and the glow's scratch1 is an opacity plane: each pixel its opacity alone, one
    // channel of the depth (uint8_t or uint16_t), in rows of the view's row_bytes. The blur of those
    // passes reads nothing else of it, so the pixels are those of a world holding these opacities.
    bool opacity_plane = false;
};

// Opacity reshaping of the shadow and the glow; an argument outside 0..MAX is clamped first.
int32_t OpacityCurve8(int32_t a);
int32_t OpacityCurve16(int32_t a);

// The base image laid into the output by the merge itself: every output pixel inside `box` (frame
// pixels; clipped to the output) takes `image`'s pixel at the same place (null: transparent black), each
// row segment the merge writes just before it merges there (so it is written once and read back while
// still in the cache), the rest of the box once as the merge passes it by. On return the whole box holds
// the base image with the blur merged over it, whatever the blur found to do (also nothing, for input it
// cannot use, as long as the output has pixels). `image` has the output's depth and covers the box.
struct BaseImage {
    const ImageView* image = nullptr;
    ScratchBox box;
};

// Where a first scratch world has any opacity, in its own pixels: rows [top, bottom), columns [left, right).
struct BlurExtent {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return left >= right || top >= bottom; }
};

// Each row's opaque columns, for as many rows as the record holds: the passes work on a row only over
// what its own opacity reaches, and on a strip of columns only over the rows that reach it. Rows past
// the record count as opaque over the whole extent (the same pixels, only more work).
struct BlurRowSpans {
    static constexpr int64_t kRows = 4096;
    int64_t top = 0; // the first row held
    int32_t left[kRows], right[kRows];

    // Row y's opaque columns [*l, *r), for y within the extent e; *l >= *r when the row has none.
    void Of(int64_t y, const BlurExtent& e, int64_t* l, int64_t* r) const {
        const int64_t i = y - top;
        if (i >= 0 && i < kRows) {
            *l = left[i], *r = right[i];
        } else {
            *l = e.left, *r = e.right;
        }
    }
};

// What a blur found of its first scratch world's opacity, kept for the next pass that blurs the same
// world (unchanged, at the same depth) over the same box, which then takes it instead of looking again:
// the shadow's and the glow's passes blur one composite. The caller sets `found` to false whenever it
// writes into that world.
struct BlurOpaqueRows {
    bool found = false;
    ScratchBox box;      // the box looked in, the scratch world's pixels
    BlurExtent extent;
    BlurRowSpans spans;
};

// Blurs scratch1 (the pass's composite of a W x H frame) through scratch2 and merges into output with
// AccumulatePixel: recoloured for the shadow and glow passes, as it is for the shape pass.
// Any other pass than the three merges nothing. With a box (frame pixels), scratch1 may hold opacity
// only inside it and is read nowhere else (outside it may hold anything). The scratch images lie at
// `origin` in the frame and cover its part up to their size; the blur writes scratch2 only there, so
// they must take in what HorizontalSpread says the box's rows spread to within the frame. scratch2 is
// working memory: what it holds afterwards is no image. With `base`, the merge lays the base image
// first (see BaseImage). With `memo`, the search for scratch1's opacity is kept there or taken from it
// (see BlurOpaqueRows).
void BlurAndMerge(int32_t pass, const BlurInput& input, ImageView* scratch1, ImageView* scratch2,
                  ImageView* output, int32_t W, int32_t H, const ScratchBox* box = nullptr,
                  ScratchOrigin origin = {}, const BaseImage* base = nullptr, BlurOpaqueRows* memo = nullptr);

// The instruction sets the blur runs in: the baseline (SSE2 on x86-64, plain code elsewhere) and, on
// x86-64 processors that have it, AVX2. Every pixel is the same in each.
enum class BlurLanes : int32_t { kBaseline, kAvx2 };
bool BlurLanesAvailable(BlurLanes lanes);

// BlurAndMerge in the given instruction set (it chooses the widest available); nothing is done if this
// processor or build lacks it.
void BlurAndMergeIn(BlurLanes lanes, int32_t pass, const BlurInput& input, ImageView* scratch1, ImageView* scratch2,
                    ImageView* output, int32_t W, int32_t H, const ScratchBox* box = nullptr,
                    ScratchOrigin origin = {}, const BaseImage* base = nullptr, BlurOpaqueRows* memo = nullptr);

// How far a pass's horizontal blur carries opacity along a row: opacity in columns [l, r) of scratch1
// reaches columns [l - before, r + after) of scratch2 (either may be negative: the shadow's offset moves
// the whole range). Zero for any other pass than the three.
struct BlurSpread {
    int64_t before = 0, after = 0;
};
BlurSpread HorizontalSpread(int32_t pass, const BlurInput& input);
// The same down the columns: opacity in rows [t, b) of scratch1 reaches rows [t - before, b + after) of
// the frame that the merge writes (the vertical pass writes the output only, and may pass the scratch
// images' last row).
BlurSpread VerticalSpread(int32_t pass, const BlurInput& input);

} // namespace tessel
