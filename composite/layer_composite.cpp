#include "composite/layer_composite.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "composite/pixel_traits.h"
#include "raster/coverage.h"
#include "render/settings.h"

namespace tessel {

// ---- constants ------------------------------------------------------------------------------------

// Coverage counts run 0..64: the set pixels of an 8 x 8 block, or 64 for a set bit at s = 1.
constexpr int32_t kFullCoverage = 64;

// ---- helpers --------------------------------------------------------------------------------------

namespace {

template <typename Pixel> void Accumulate(Pixel* dst, Pixel src) {
    constexpr int64_t kMax = PixelTraits<Pixel>::kMax;
    const int64_t pa = src.alpha;
    if (pa == 0) return;
    const int64_t a = std::min<int64_t>(kMax, dst->alpha + pa);
    // The destination's colour keeps the weight left under the cap: its alpha unless the sum was capped.
    const int64_t w = a - pa;
    dst->red = ClampChannel<Pixel>((src.red * pa + dst->red * w) / a);
    dst->green = ClampChannel<Pixel>((src.green * pa + dst->green * w) / a);
    dst->blue = ClampChannel<Pixel>((src.blue * pa + dst->blue * w) / a);
    dst->alpha = static_cast<typename PixelTraits<Pixel>::Channel>(a);
}

// Coverage of one plane along one output row: the s mask rows behind it.
struct CoverageRow {
    const uint8_t* rows[8] = {};
    int32_t count = 0; // 0: the plane is not in use, every coverage is 0
    bool block = false; // 8 x 8 blocks (s = 8), else one bit per pixel
    const PopcountTable* popcount = nullptr;

    void Start(const CoverageMaps& maps, const uint8_t* plane, bool in_use, int32_t y) {
        count = 0;
        if (!in_use || plane == nullptr) return;
        block = maps.s == 8;
        popcount = maps.popcount;
        count = block ? 8 : 1;
        for (int32_t k = 0; k < count; ++k)
            rows[k] = plane + (static_cast<int64_t>(block ? 8 : 1) * y + k) * maps.row_bytes;
    }

    int32_t At(int32_t x) const {
        if (count == 0) return 0;
        if (!block) return (rows[0][x >> 3] >> (7 - (x & 7))) & 1 ? kFullCoverage : 0;
        int32_t c = 0;
        if (popcount != nullptr) {
            for (int32_t k = 0; k < 8; ++k) c += popcount->count[rows[k][x]];
        } else {
            for (int32_t k = 0; k < 8; ++k) c += std::popcount(static_cast<unsigned>(rows[k][x]));
        }
        return c;
    }
};

template <typename Pixel> const Pixel& Color1(const FillDescription& f);
template <> const PF_Pixel& Color1<PF_Pixel>(const FillDescription& f) { return f.color8[0]; }
template <> const PF_Pixel16& Color1<PF_Pixel16>(const FillDescription& f) { return f.color16[0]; }

void Evaluate(const PF_InData& in_data, FillDescription* f, double x, double y, PF_Pixel* p) {
    EvaluateFill8(in_data, f, x, y, p);
}
void Evaluate(const PF_InData& in_data, FillDescription* f, double x, double y, PF_Pixel16* p) {
    EvaluateFill16(in_data, f, x, y, p);
}

template <typename Pixel>
void Composite(const PF_InData& in_data, const CoverageMaps& maps, const RenderSettings& rs,
               FillDescription fills[3], PF_EffectWorld* dest) {
    constexpr int64_t kMax = PixelTraits<Pixel>::kMax;
    FillDescription* solid = &fills[0];
    FillDescription* outline = &fills[1];
    FillDescription* extrusion = &fills[2];

    // Only pixels inside the figure's reach can have a coverage above 0; the rest stay as they are.
    const int32_t x0 = std::max(0, maps.reach_left);
    const int32_t y0 = std::max(0, maps.reach_top);
    const int32_t x1 = std::min({maps.reach_right, maps.W, dest->width});
    const int32_t y1 = std::min({maps.reach_bottom, maps.H, dest->height});
    if (x0 >= x1 || y0 >= y1) return;

    const bool outline_used = rs.style_group != 1 && maps.outline_in_use;
    const bool extrusion_used = rs.extrusion_enabled && maps.extrusion_in_use;
    const bool evaluate_outline = rs.style_group == 3;

    CoverageRow fill_row, outline_row, extrusion_row;
    for (int32_t y = y0; y < y1; ++y) {
        fill_row.Start(maps, maps.fill, true, y);
        outline_row.Start(maps, maps.outline, outline_used, y);
        extrusion_row.Start(maps, maps.extrusion, extrusion_used, y);
        Pixel* row = PixelAt<Pixel>(dest, 0, y);
        for (int32_t x = x0; x < x1; ++x) {
            const int32_t cf = fill_row.At(x);
            const int32_t co = outline_row.At(x);
            const int32_t ce = extrusion_row.At(x);
            if (cf + co + ce == 0) continue;
            Pixel* d = row + x;
            // The extrusion goes first; fill and outline mix into one source laid over it.
            if (ce > 0) {
                Pixel e = Color1<Pixel>(*extrusion);
                Evaluate(in_data, extrusion, x, y, &e);
                e.alpha = static_cast<typename PixelTraits<Pixel>::Channel>(
                    std::min<int64_t>(kMax, static_cast<int64_t>(e.alpha) * ce / kFullCoverage));
                Accumulate(d, e);
            }
            if (cf + co > 0) {
                // A fill with coverage 0 contributes nothing, so it is not evaluated there.
                Pixel s = Color1<Pixel>(*solid);
                if (cf > 0) Evaluate(in_data, solid, x, y, &s);
                Pixel o = Color1<Pixel>(*outline);
                if (co > 0 && evaluate_outline) Evaluate(in_data, outline, x, y, &o);
                const int64_t total = cf + co;
                Pixel src;
                src.alpha = ClampChannel<Pixel>(
                    std::min<int64_t>(kMax, (int64_t{s.alpha} * cf + int64_t{o.alpha} * co) / kFullCoverage));
                src.red = ClampChannel<Pixel>((int64_t{s.red} * cf + int64_t{o.red} * co) / total);
                src.green = ClampChannel<Pixel>((int64_t{s.green} * cf + int64_t{o.green} * co) / total);
                src.blue = ClampChannel<Pixel>((int64_t{s.blue} * cf + int64_t{o.blue} * co) / total);
                Accumulate(d, src);
            }
        }
    }
}

template <typename Pixel> void ClearRows(PF_EffectWorld* world, int32_t W, int32_t H) {
    const int32_t w = std::min(W, world->width);
    const int32_t h = std::min(H, world->height);
    if (w <= 0 || h <= 0) return;
    for (int32_t y = 0; y < h; ++y)
        std::memset(PixelAt<Pixel>(world, 0, y), 0, static_cast<size_t>(w) * sizeof(Pixel));
}

// The plane must hold H*s rows of at least s*W bits each for the coverage reads to stay inside it.
bool MapsUsable(const CoverageMaps& maps) {
    if (maps.s != 1 && maps.s != 8) return false;
    if (maps.W <= 0 || maps.H <= 0 || maps.fill == nullptr) return false;
    return maps.row_bytes >= (static_cast<int64_t>(maps.s) * maps.W + 7) / 8;
}

} // namespace

// ---- entry points ---------------------------------------------------------------------------------

void AccumulatePixel8(PF_Pixel* dst, PF_Pixel src) { Accumulate(dst, src); }

void AccumulatePixel16(PF_Pixel16* dst, PF_Pixel16 src) { Accumulate(dst, src); }

void ClearScratch(const PF_InData& in_data, PF_EffectWorld* world, int32_t W, int32_t H, bool deep) {
    if (world == nullptr || world->data == nullptr) return;
    if (deep) {
        ClearRows<PF_Pixel16>(world, W, H);
        return;
    }
    PF_Err err = PF_Err_INVALID_CALLBACK;
    if (in_data.utils != nullptr && in_data.utils->fill != nullptr) {
        const PF_Rect area = {0, 0, std::min(W, world->width), std::min(H, world->height)};
        err = in_data.utils->fill(in_data.effect_ref, nullptr, &area, world);
    }
    // The next composite accumulates onto this world: it must be zero even when the host's fill failed.
    if (err != PF_Err_NONE) ClearRows<PF_Pixel>(world, W, H);
}

void CompositePass(const PF_InData& in_data, const CoverageMaps& maps, const RenderSettings& rs,
                   FillDescription fills[3], PF_EffectWorld* dest) {
    if (fills == nullptr) return;
    // Every pass samples its textures afresh.
    for (int i = 0; i < 3; ++i) {
        if (fills[i].texture == nullptr) continue;
        fills[i].samp = PF_SampPB{};
        fills[i].samp.src = fills[i].texture;
    }
    if (dest == nullptr || dest->data == nullptr || !MapsUsable(maps)) return;
    if (rs.deep) Composite<PF_Pixel16>(in_data, maps, rs, fills, dest);
    else Composite<PF_Pixel>(in_data, maps, rs, fills, dest);
}

} // namespace tessel
