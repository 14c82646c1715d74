// The fill evaluator: the colour and opacity of one fill at one output pixel.
#pragma once

#include <cstdint>

#include "core/image.h"
#include "core/sampler.h"
#include "core/settings.h"

namespace tessel {

// One fill (solid, outline or extrusion) for one render call.
struct FillDescription {
    FillType type = kFillOneColor; // fill popup item
    Pixel8 color8[4] = {};         // colours 1..4 in 8-bit renders (alpha = opacity)
    Pixel16 color16[4] = {};       // colours 1..4 in 16-bit renders
    double dir_sin = 0.0, dir_cos = 1.0;
    double top = 0, left = 0, right = 0, bottom = 0; // reference box, output pixels
    const Texture* texture = nullptr;                // texture layer usable for sampling, or null
};

// A description for one fill of a render call: type, direction and the colours of the render's depth
// from the settings (channels saturated to 0..MAX), the reference box in output pixels (FrameBox for the
// solid and outline fills, ExtrusionBox for the extrusion), and the texture layer (null when none). A
// texture without pixel data, of zero size or of the other depth is left out: the fill then keeps
// colour 1.
FillDescription MakeFillDescription(const FillSettings& fs, bool deep, double top, double left, double right,
                                    double bottom, const Texture* texture);

// Whether a fill gives its colour 1 at every pixel of a render of this depth: one colour, the
// separators and unknown items, a gradient or a texture over a box without extent, a texture that
// cannot be sampled.
bool FillIsConstant(const FillDescription& fill, bool deep);

// Whether a texture layer can be sampled in a render of this depth.
bool TextureUsable(const ImageView* texture, bool deep);

Pixel8 MixPixels8(double w1, double w2, Pixel8 p1, Pixel8 p2);
Pixel16 MixPixels16(double w1, double w2, Pixel16 p1, Pixel16 p2);

// `result` holds colour 1 on entry; x, y are the output pixel's column and row.
void EvaluateFill8(const FillDescription* fill, double x, double y, Pixel8* result);
void EvaluateFill16(const FillDescription* fill, double x, double y, Pixel16* result);

// What a turned linear gradient's coordinate takes from the column alone (the clamped, scaled and
// shrunk column times the direction's sine), for columns x0 .. x0 + n - 1: made once for a run of
// columns and read by the row evaluator on every row over them. n = 0 when the fill has no such part
// (the row evaluator then works it out itself).
struct FillColumns {
    static constexpr int32_t kMaxColumns = 256;
    const FillDescription* fill = nullptr; // the fill they were made for
    int32_t x0 = 0;
    int32_t n = 0;
    double a_sin[kMaxColumns];
};
void MakeFillColumns(const FillDescription& fill, int32_t x0, int32_t n, FillColumns* columns);

// The fill along pixels x0 .. x0 + n - 1 of row y: out[i] becomes what EvaluateFill gives from colour
// 1 at (x0 + i, y) wherever need[i] is above 0, and is left alone elsewhere. Gradients take what
// depends on the row once per call, and what depends on the column from `columns` when they hold those
// columns of this fill (the same record). With opacity_only, only the opacity of out[i] is that of EvaluateFill (a
// gradient's colour is not mixed), for passes that use nothing else.
// `lanes` picks the vector width for turned linear gradients: the widest the CPU has (kAuto), or one
// named, for tests that compare them (a width the CPU lacks falls back to SSE2). Every width gives the
// same pixels.
enum class FillLanes : int32_t { kAuto, kSse2, kAvx2 };
bool FillLanesAvailable(FillLanes lanes);
void EvaluateFillRow8(const FillDescription* fill, int32_t x0, int32_t y, int32_t n, const uint8_t* need, Pixel8* out,
                      bool opacity_only = false, const FillColumns* columns = nullptr,
                      FillLanes lanes = FillLanes::kAuto);
void EvaluateFillRow16(const FillDescription* fill, int32_t x0, int32_t y, int32_t n, const uint8_t* need,
                       Pixel16* out, bool opacity_only = false, const FillColumns* columns = nullptr,
                       FillLanes lanes = FillLanes::kAuto);

} // namespace tessel
