// Slow, literal references of the fill evaluator and the merge, written straight from their definitions
// with nothing shared with the code under test: the speed work may rewrite the fast loops, these stay
// plain. Every channel is computed one at a time in the order the definition states.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>

#include "composite/fill_evaluator.h"
#include "hostapi/pf_effect.h"

namespace tessel::testing {

template <typename Pixel> constexpr int64_t RefMax() { return sizeof(Pixel) == sizeof(Pixel16) ? 32768 : 255; }

template <typename Pixel> const Pixel* RefColours(const FillDescription& f) {
    if constexpr (sizeof(Pixel) == sizeof(Pixel16)) return f.color16;
    else return f.color8;
}

// MixPixels: w2 <= 0 gives p1; otherwise each channel is truncate(p1 * w1 / s + p2 * w2 / s) with the
// two fractions taken first.
template <typename Pixel> Pixel RefMix(double w1, double w2, Pixel p1, Pixel p2) {
    if (w2 <= 0) return p1;
    const double s = w1 + w2;
    const double f1 = w1 / s;
    const double f2 = w2 / s;
    Pixel r;
    r.alpha = static_cast<decltype(r.alpha)>(std::trunc(p1.alpha * f1 + p2.alpha * f2));
    r.red = static_cast<decltype(r.red)>(std::trunc(p1.red * f1 + p2.red * f2));
    r.green = static_cast<decltype(r.green)>(std::trunc(p1.green * f1 + p2.green * f2));
    r.blue = static_cast<decltype(r.blue)>(std::trunc(p1.blue * f1 + p2.blue * f2));
    return r;
}

// Half away from zero.
inline int32_t RefRound(double v) { return static_cast<int32_t>(v >= 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5)); }

// What the reference expects of a texture lookup: where it samples and with which radii.
struct RefLookup {
    bool made = false;
    int32_t px = 0, py = 0, x_radius = 0, y_radius = 0, area = 0;
};

// EvaluateFill, step by step. `sampled` stands for what the host's area sampling answers.
template <typename Pixel>
void RefEvaluateFill(const FillDescription& f, double x, double y, Pixel sampled, Pixel* result,
                     RefLookup* lookup = nullptr) {
    const int32_t type = f.type;
    if (type == 1) return;
    const double left = f.left, right = f.right, top = f.top, bottom = f.bottom;
    if (right <= left || bottom <= top) return;
    if (!(right > left) || !(bottom > top)) return; // a NaN edge: no extent
    if (x < left) x = left;
    if (x > right) x = right;
    if (y < top) y = top;
    if (y > bottom) y = bottom;
    const double u = (x - left) / (right - left);
    const double v = (y - top) / (bottom - top);
    const double a = (u - 0.5) * 0.65;
    const double b = (v - 0.5) * 0.65;
    double U, V;
    if (f.dir_sin == 0.0) {
        U = a + 0.5;
        V = b + 0.5;
    } else {
        U = a * f.dir_cos - b * f.dir_sin + 0.5;
        V = a * f.dir_sin + b * f.dir_cos + 0.5;
    }
    const Pixel* c = RefColours<Pixel>(f);
    Pixel T;
    if (type == 3) {
        T = RefMix(1 - V, V, c[0], c[1]);
    } else if (type == 4) {
        if (V > 0.5) T = RefMix(1 - V, V - 0.5, c[1], c[2]);
        else T = RefMix(0.5 - V, V, c[0], c[1]);
    } else if (type == 5) {
        if (V > 0.6) T = RefMix(1 - V, V - 0.6, c[2], c[3]);
        else if (V > 0.4) T = RefMix(0.6 - V, V - 0.4, c[1], c[2]);
        else T = RefMix(0.4 - V, V, c[0], c[1]);
    } else if (type == 7) {
        const Pixel B = RefMix(1 - U, U, c[1], c[2]);
        T = RefMix(1 - V, V, c[0], B);
    } else if (type == 8) {
        const Pixel P = RefMix(1 - U, U, c[0], c[1]);
        const Pixel Q = RefMix(1 - U, U, c[2], c[3]);
        T = RefMix(1 - V, V, P, Q);
    } else if (type == 10) {
        if (f.texture == nullptr) return;
        const double Wt = f.texture->image.width_px, Ht = f.texture->image.height_px;
        const double xr = Wt / (right - left) * 0.5;
        const double yr = Ht / (bottom - top) * 0.5;
        if (lookup) {
            lookup->made = true;
            lookup->x_radius = RefRound(xr * 65536);
            lookup->y_radius = RefRound(yr * 65536);
            lookup->area = RefRound(4 * xr * yr * 65536);
            lookup->px = RefRound(Wt * U * 65536);
            lookup->py = RefRound(Ht * V * 65536);
        }
        T = sampled;
    } else {
        return;
    }
    result->red = T.red;
    result->green = T.green;
    result->blue = T.blue;
    result->alpha = static_cast<decltype(result->alpha)>(int64_t{result->alpha} * T.alpha / RefMax<Pixel>());
}

// AccumulatePixel: alphas add up to MAX, colours the alpha-weighted mean.
template <typename Pixel> void RefAccumulate(Pixel* D, Pixel P) {
    if (P.alpha == 0) return;
    const int64_t a = std::min<int64_t>(RefMax<Pixel>(), int64_t{D->alpha} + P.alpha);
    const int64_t w = a - P.alpha;
    D->red = static_cast<decltype(D->red)>((int64_t{P.red} * P.alpha + int64_t{D->red} * w) / a);
    D->green = static_cast<decltype(D->green)>((int64_t{P.green} * P.alpha + int64_t{D->green} * w) / a);
    D->blue = static_cast<decltype(D->blue)>((int64_t{P.blue} * P.alpha + int64_t{D->blue} * w) / a);
    D->alpha = static_cast<decltype(D->alpha)>(a);
}

} // namespace tessel::testing

namespace tessel::testing {

// A random fill of either depth: every fill type and a few values outside the popup, colours with a
// shared alpha that is often MAX, directions with a sine of exactly 0 as well as turned ones, the
// FrameBox of a W x H layer or now and then another box, one without extent included.
template <typename Pixel, typename Rng>
FillDescription RandomFill(Rng& rng, const Texture* texture, int32_t W, int32_t H) {
    const auto uniform = [&rng](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    constexpr int64_t kMax = RefMax<Pixel>();
    static constexpr int32_t kTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 11, -4};
    FillDescription f;
    f.type = static_cast<FillType>(kTypes[uniform(0, std::size(kTypes) - 1)]);
    const int64_t alpha = uniform(0, 2) == 0 ? uniform(0, kMax) : kMax;
    Pixel* colours;
    if constexpr (sizeof(Pixel) == sizeof(Pixel16)) colours = f.color16;
    else colours = f.color8;
    using Channel = decltype(colours[0].alpha);
    for (int i = 0; i < 4; ++i)
        colours[i] = Pixel{static_cast<Channel>(alpha), static_cast<Channel>(uniform(0, kMax)),
                           static_cast<Channel>(uniform(0, kMax)), static_cast<Channel>(uniform(0, kMax))};
    switch (uniform(0, 3)) {
    case 0: f.dir_sin = 0.0; f.dir_cos = 1.0; break;
    case 1: f.dir_sin = 0.0; f.dir_cos = -1.0; break;
    default: {
        const double angle = std::uniform_real_distribution<double>(-7.0, 7.0)(rng);
        f.dir_sin = std::sin(angle);
        f.dir_cos = std::cos(angle);
    }
    }
    f.left = 0;
    f.top = 0;
    f.right = W + 1.0;
    f.bottom = H + 1.0;
    if (uniform(0, 4) == 0) {
        f.left = static_cast<double>(uniform(-30, 30));
        f.top = static_cast<double>(uniform(-30, 30));
        f.right = f.left + static_cast<double>(uniform(0, 80)) * 0.75; // 0: no extent
        f.bottom = f.top + static_cast<double>(uniform(0, 80)) * 0.5;
    }
    f.texture = uniform(0, 5) == 0 ? nullptr : texture;
    return f;
}

} // namespace tessel::testing
