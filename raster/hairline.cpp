/*
 * Draws zero-width lines into a one-bit mask by an exact integer rule rather than running error
 * terms. DrawSegment clips each piece to the mask along its major axis, narrows it further by
 * binary search on the monotone minor coordinate, then writes only the pixels that fall inside,
 * widening a Dirty box as it goes. The public entry points check that the mask is drawable, run
 * one or more pieces into a single Dirty box, and Commit reports that box to the mask once, and
 * only when setting.
 */
#include "raster/hairline.h"

#include <algorithm>

#include "core/convert.h"
#include "core/int128.h"
#include "raster/bits.h"

namespace tessel {

namespace {

// floor(a / b) for b > 0, in 128 bits: t * d reaches 2^64 for end points at the 32-bit limits.
Int128 FloorDiv(Int128 a, Int128 b) {
    // C++ division truncates toward zero, so a negative quotient with a remainder comes out one
    // too high: -3 / 2 gives -1, and the floor is -2.
    Int128 q = a / b;
    if ((a % b != 0) && (a < 0)) --q;
    return q;
}

// The pixel box touched so far, right and bottom exclusive; the starting values keep it empty
// until the first pixel widens it.
struct Dirty {
    int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
};

void DrawSegment(MaskSurface* mask, int64_t ax, int64_t ay, int64_t bx, int64_t by, bool set, Dirty* dirty) {
    const int64_t dx = bx - ax, dy = by - ay;
    const bool x_major = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    // Major and minor coordinates of A, their steps and the mask's extent along each.
    const int64_t a_major = x_major ? ax : ay, a_minor = x_major ? ay : ax;
    const int64_t d_major = x_major ? dx : dy, d_minor = x_major ? dy : dx;
    const int64_t size_major = x_major ? mask->width : mask->height;
    const int64_t size_minor = x_major ? mask->height : mask->width;
    // n is the number of steps; t runs 0 .. n, so both end pixels are drawn, and A == B gives one
    // pixel.
    const int64_t n = d_major < 0 ? -d_major : d_major;
    const int64_t step = d_major < 0 ? -1 : 1;
    // The minor coordinate at step t is floor((2 t d_minor + n) / (2n)), which is t * d_minor / n
    // rounded half up. For d = (4, 1), t = 2 gives floor(8 / 8) = 1 and t = 1 gives floor(6 / 8) =
    // 0.
    auto minor_at = [&](int64_t t) -> int64_t {
        if (n == 0) return a_minor;
        return a_minor + static_cast<int64_t>(FloorDiv(static_cast<Int128>(2) * t * d_minor + n,
                                                       static_cast<Int128>(2) * n));
    };
    // Steps whose major coordinate lies in the mask.
    int64_t t0 = 0, t1 = n;
    // Keeps only the steps whose major coordinate a_major + step * t lies in [0, size_major - 1].
    if (step > 0) {
        t0 = std::max<int64_t>(t0, -a_major);
        t1 = std::min<int64_t>(t1, size_major - 1 - a_major);
    } else {
        t0 = std::max<int64_t>(t0, a_major - (size_major - 1));
        t1 = std::min<int64_t>(t1, a_major);
    }
    if (t0 > t1) return;
    // The minor coordinate is monotone in t: narrow to the steps where it lies in the mask.
    const bool rising = d_minor >= 0;
    auto inside_low = [&](int64_t t) { return rising ? minor_at(t) >= 0 : minor_at(t) < size_minor; };
    auto inside_high = [&](int64_t t) { return rising ? minor_at(t) < size_minor : minor_at(t) >= 0; };
    {
        int64_t lo = t0, hi = t1 + 1; // first t with inside_low
        while (lo < hi) {
            int64_t mid = lo + (hi - lo) / 2;
            if (inside_low(mid)) hi = mid; else lo = mid + 1;
        }
        t0 = lo;
    }
    {
        int64_t lo = t0, hi = t1 + 1; // first t past t0 without inside_high
        while (lo < hi) {
            int64_t mid = lo + (hi - lo) / 2;
            if (!inside_high(mid)) hi = mid; else lo = mid + 1;
        }
        t1 = lo - 1;
    }
    for (int64_t t = t0; t <= t1; ++t) {
        int64_t major = a_major + step * t, minor = minor_at(t);
        int64_t x = x_major ? major : minor, y = x_major ? minor : major;
        // The owed rows are settled first; a bit written before them would be zeroed when the debt
        // is paid.
        SettleBeforeWriting(mask, y);
        uint8_t* row = MaskRow(*mask, static_cast<int32_t>(y));
        // Bits run from the high bit of each byte: pixel x sits in byte x >> 3, at bit 7 - (x &
        // 7).
        uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
        if (set) row[x >> 3] |= bit; else row[x >> 3] &= static_cast<uint8_t>(~bit);
        dirty->x0 = std::min(dirty->x0, x);
        dirty->x1 = std::max(dirty->x1, x + 1);
        dirty->y0 = std::min(dirty->y0, y);
        dirty->y1 = std::max(dirty->y1, y + 1);
    }
}

// Only setting widens the mask's dirty box, since clearing bits keeps the old box a bound of the
// set bits. An untouched Dirty has x0 > x1 and reports nothing.
void Commit(MaskSurface* mask, const Dirty& d, bool set) {
    if (set && d.x0 < d.x1)
        MarkDirty(mask, static_cast<int32_t>(d.x0), static_cast<int32_t>(d.y0), static_cast<int32_t>(d.x1),
                  static_cast<int32_t>(d.y1));
}

} // namespace

void DrawHairlineSegment(MaskSurface* mask, int64_t ax, int64_t ay, int64_t bx, int64_t by, bool set) {
    if (!Drawable(*mask)) return;
    Dirty d;
    DrawSegment(mask, ax, ay, bx, by, set, &d);
    Commit(mask, d, set);
}

void DrawHairline(MaskSurface* mask, const FlatSubpaths& subpaths, bool close_all, bool set) {
    if (!Drawable(*mask)) return;
    Dirty d;
    for (const FlatSubpath& sp : subpaths) {
        const ArenaArray<Vec2>& p = sp.points;
        if (p.empty()) continue;
        // Each point is rounded once, so consecutive pieces share their end pixel exactly.
        int64_t px = RoundToInt32(p[0].x), py = RoundToInt32(p[0].y);
        const int64_t sx = px, sy = py;
        // A one-point sub-figure still draws its single pixel, as a zero-length piece.
        if (p.size() == 1) DrawSegment(mask, px, py, px, py, set, &d);
        for (size_t i = 1; i < p.size(); ++i) {
            int64_t qx = RoundToInt32(p[i].x), qy = RoundToInt32(p[i].y);
            DrawSegment(mask, px, py, qx, qy, set, &d);
            px = qx, py = qy;
        }
        // The closing piece runs from the last rounded point back to the rounded start.
        if (sp.closed || close_all) DrawSegment(mask, px, py, sx, sy, set, &d);
    }
    Commit(mask, d, set);
}

} // namespace tessel
