#include "composite/layer_composite.h"

#include <algorithm>
#include <cstdint>

#include "composite/accumulate.h"
#include "composite/coverage_row.h"
#include "composite/pixel_traits.h"
#include "core/coverage_maps.h"

namespace tessel {

// ---- helpers --------------------------------------------------------------------------------------

namespace {

// Output pixels whose coverages are read together: eight at a time from each mask row.
constexpr int32_t kChunk = 256;

template <typename Pixel> const Pixel& Color1(const FillDescription& f);
template <> const Pixel8& Color1<Pixel8>(const FillDescription& f) { return f.color8[0]; }
template <> const Pixel16& Color1<Pixel16>(const FillDescription& f) { return f.color16[0]; }

// The fill of one run of a row where need[i] > 0, into out.
void EvaluateRow(const FillDescription* f, int32_t x0, int32_t y, int32_t n, const uint8_t* need, Pixel8* out,
                 bool opacity_only) {
    EvaluateFillRow8(f, x0, y, n, need, out, opacity_only);
}
void EvaluateRow(const FillDescription* f, int32_t x0, int32_t y, int32_t n, const uint8_t* need, Pixel16* out,
                 bool opacity_only) {
    EvaluateFillRow16(f, x0, y, n, need, out, opacity_only);
}

// AccumulateInto for the opacity alone: the sum capped at MAX (channels above MAX count as MAX).
template <typename Pixel> inline void AccumulateOpacity(Pixel* dst, int64_t src_alpha) {
    constexpr int64_t kMax = PixelTraits<Pixel>::kMax;
    const int64_t pa = std::min(src_alpha, kMax);
    if (pa == 0) return;
    const int64_t da = std::min<int64_t>(dst->alpha, kMax);
    dst->alpha = static_cast<typename PixelTraits<Pixel>::Channel>(std::min(da + pa, kMax));
}

// One output pixel with its three coverages, not all 0, and the three fills there (colour 1 where a
// fill is not evaluated).
// kColour false: the destination's opacity alone.
template <typename Pixel, bool kColour>
inline void CompositePixel(int32_t cf, int32_t co, int32_t ce, const Pixel& s, const Pixel& o, Pixel e, Pixel* d) {
    constexpr int64_t kMax = PixelTraits<Pixel>::kMax;
    // The extrusion goes first; fill and outline mix into one source laid over it.
    if (ce > 0) {
        e.alpha = static_cast<typename PixelTraits<Pixel>::Channel>(
            std::min<int64_t>(kMax, static_cast<int64_t>(e.alpha) * ce / kFullCoverage));
        if constexpr (kColour) AccumulateInto(d, e);
        else AccumulateOpacity(d, e.alpha);
    }
    if (!kColour) {
        if (cf + co > 0)
            AccumulateOpacity(d, std::min<int64_t>(kMax, (int64_t{s.alpha} * cf + int64_t{o.alpha} * co) / kFullCoverage));
        return;
    }
    if (cf + co > 0) {
        // A fill with coverage 0 contributes nothing, so it is not evaluated there.
        Pixel src;
        src.alpha = ClampChannel<Pixel>(
            std::min<int64_t>(kMax, (int64_t{s.alpha} * cf + int64_t{o.alpha} * co) / kFullCoverage));
        if (co == 0) {
            // (S.c * cf) / cf is S.c: only pixels shared by fill and outline need the division.
            src.red = s.red;
            src.green = s.green;
            src.blue = s.blue;
        } else if (cf == 0) {
            src.red = o.red;
            src.green = o.green;
            src.blue = o.blue;
        } else {
            const int64_t total = cf + co;
            src.red = ClampChannel<Pixel>((int64_t{s.red} * cf + int64_t{o.red} * co) / total);
            src.green = ClampChannel<Pixel>((int64_t{s.green} * cf + int64_t{o.green} * co) / total);
            src.blue = ClampChannel<Pixel>((int64_t{s.blue} * cf + int64_t{o.blue} * co) / total);
        }
        AccumulateInto(d, src);
    }
}

template <typename Pixel, bool kColour>
void Composite(const CoverageMaps& maps, const CompositePlan& plan, const FillDescription fills[3], ImageView* dest,
               ScratchOrigin origin) {
    // Only pixels inside the figure's reach can have a coverage above 0; the rest stay as they are.
    const int32_t x0 = std::max({0, maps.reach_left, origin.x});
    const int32_t y0 = std::max({0, maps.reach_top, origin.y});
    const int64_t dest_right = int64_t{origin.x} + dest->width_px, dest_bottom = int64_t{origin.y} + dest->height_px;
    const int32_t x1 = static_cast<int32_t>(std::min<int64_t>({maps.reach_right, maps.width_px, dest_right}));
    const int32_t y1 = static_cast<int32_t>(std::min<int64_t>({maps.reach_bottom, maps.height_px, dest_bottom}));
    if (x0 >= x1 || y0 >= y1) return;

    const bool outline_used = maps.outline_in_use;
    const bool extrusion_used = maps.extrusion_in_use;
    const bool evaluate_outline = plan.evaluate_outline;

    CoverageRow fill_row, outline_row, extrusion_row;
    uint8_t fill_cov[kChunk], outline_cov[kChunk], extrusion_cov[kChunk];
    // The fills of a chunk, evaluated where their coverage is above 0 (a fill whose coverage is 0
    // contributes nothing, so it is not evaluated there); the outline keeps colour 1 unless its own
    // fill is evaluated.
    Pixel solid_px[kChunk], outline_px[kChunk], extrusion_px[kChunk];
    const Pixel solid_colour = Color1<Pixel>(fills[0]);
    const Pixel outline_colour = Color1<Pixel>(fills[1]);
    const Pixel extrusion_colour = Color1<Pixel>(fills[2]);
    for (int32_t y = y0; y < y1; ++y) {
        fill_row.Start(maps, maps.fill, true, y);
        outline_row.Start(maps, maps.outline, outline_used, y);
        extrusion_row.Start(maps, maps.extrusion, extrusion_used, y);
        Pixel* row = PixelAt<Pixel>(dest, 0, y - origin.y);
        for (int32_t xc = x0; xc < x1; xc += kChunk) {
            const int32_t n = std::min(kChunk, x1 - xc);
            const bool any_fill = fill_row.Chunk(xc, n, fill_cov);
            const bool any_outline = outline_row.Chunk(xc, n, outline_cov);
            const bool any_extrusion = extrusion_row.Chunk(xc, n, extrusion_cov);
            if (!any_fill && !any_outline && !any_extrusion) continue;
            if (any_fill) EvaluateRow(&fills[0], xc, y, n, fill_cov, solid_px, !kColour);
            if (any_outline && evaluate_outline)
                EvaluateRow(&fills[1], xc, y, n, outline_cov, outline_px, !kColour);
            if (any_extrusion) EvaluateRow(&fills[2], xc, y, n, extrusion_cov, extrusion_px, !kColour);
            for (int32_t i = 0; i < n; ++i) {
                const int32_t cf = any_fill ? fill_cov[i] : 0;
                const int32_t co = any_outline ? outline_cov[i] : 0;
                const int32_t ce = any_extrusion ? extrusion_cov[i] : 0;
                if (cf + co + ce == 0) continue;
                CompositePixel<Pixel, kColour>(cf, co, ce, cf > 0 ? solid_px[i] : solid_colour,
                                      co > 0 && evaluate_outline ? outline_px[i] : outline_colour,
                                      ce > 0 ? extrusion_px[i] : extrusion_colour, row + (xc - origin.x) + i);
            }
        }
    }
}

// The plane must hold H*s rows of at least s*W bits each for the coverage reads to stay inside it.
bool MapsUsable(const CoverageMaps& maps) {
    if (maps.ss_per_px != 1 && maps.ss_per_px != 8) return false;
    if (maps.width_px <= 0 || maps.height_px <= 0 || maps.fill == nullptr) return false;
    return maps.row_bytes >= (static_cast<int64_t>(maps.ss_per_px) * maps.width_px + 7) / 8;
}

} // namespace

// ---- entry points ---------------------------------------------------------------------------------

void AccumulatePixel8(Pixel8* dst, Pixel8 src) { AccumulateInto(dst, src); }

void AccumulatePixel16(Pixel16* dst, Pixel16 src) { AccumulateInto(dst, src); }

void CompositePass(const CoverageMaps& maps, const CompositePlan& plan, const FillDescription fills[3],
                   ImageView* dest, ScratchOrigin origin) {
    if (fills == nullptr) return;
    if (dest == nullptr || dest->pixels == nullptr || !MapsUsable(maps) || origin.x < 0 || origin.y < 0) return;
    if (plan.deep) {
        if (plan.opacity_only) Composite<Pixel16, false>(maps, plan, fills, dest, origin);
        else Composite<Pixel16, true>(maps, plan, fills, dest, origin);
    } else {
        if (plan.opacity_only) Composite<Pixel8, false>(maps, plan, fills, dest, origin);
        else Composite<Pixel8, true>(maps, plan, fills, dest, origin);
    }
}

} // namespace tessel
