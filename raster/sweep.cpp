#include "raster/sweep.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "raster/bit_plane.h"
#include "raster/bits.h"
#include "render/convert.h"
#include "render/settings.h"

// The sweep lays the source down at every offset of a digital line from (0, 0) to (dx, dy), plus a
// corner copy wherever the minor offset steps. Seen from the previous main copy, step i adds either
// {e} (a straight step along the major unit e) or {e, e + f} (a step that also moves the minor unit f:
// the corner copy and the main copy). So the union is the source dilated by a word over two symbols.
//
// A run of k equal symbols is one dilation along the symbol's displacement, done by doubling in about
// log2(k) shifted ORs. A digital line's word has one symbol isolated between runs of the other whose
// lengths take two neighbouring values; grouping "isolated symbol + following run" gives a new word of
// the same kind over two new symbols (the continued-fraction structure of the slope). Repeating until
// few runs remain costs O(log^2 n) shifted ORs instead of the n to 2n of a literal sweep, with exactly
// the same union.

namespace tessel {

namespace {

// Below this many runs a word is laid down run by run rather than regrouped.
constexpr size_t kDirectRuns = 6;

struct Offset {
    int64_t u, v;
};

// Nearest integer to a / b, halves away from zero; exact for any 64-bit a and nonzero b.
int64_t RoundRatioHalfAway(__int128 a, __int128 b) {
    const bool negative = (a < 0) != (b < 0);
    const __int128 A = a < 0 ? -a : a, B = b < 0 ? -b : b;
    const __int128 q = (2 * A + B) / (2 * B);
    return static_cast<int64_t>(negative ? -q : q);
}

Offset StepOffset(int64_t dx, int64_t dy, int64_t i) {
    const int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    if (ax > ay) {
        const int64_t u = dx >= 0 ? i : -i;
        return Offset{u, RoundRatioHalfAway(static_cast<__int128>(dy) * u, dx)};
    }
    if (dy == 0) return Offset{0, 0}; // dx = dy = 0: only step 0 exists
    const int64_t v = dy >= 0 ? i : -i;
    return Offset{RoundRatioHalfAway(static_cast<__int128>(dx) * v, dy), v};
}

struct Symbol {
    BitPlane plane; // the source dilated by the symbol's copies, relative to the run's base
    int64_t du, dv; // displacement from one main copy to the next
};

BitPlane Moved(const BitPlane& p, int64_t du, int64_t dv) {
    BitPlane m = p;
    m.x0 += du;
    m.y0 += dv;
    return m;
}

// out |= (count copies of the symbol, each moved on by its displacement) moved by base.
void AddRun(BitPlane* out, const Symbol& s, int64_t count, Offset base) {
    if (count <= 0) return;
    BitPlane d = DilateAlong(s.plane, s.du, s.dv, count);
    CombineShifted(out, d, base.u, base.v, BitOp::kOr);
}

void AddWord(BitPlane* out, std::vector<Symbol> alphabet, std::vector<int32_t> word, Offset base) {
    for (;;) {
        // Runs of equal symbols.
        std::vector<std::pair<int32_t, int64_t>> runs;
        for (int32_t s : word) {
            if (!runs.empty() && runs.back().first == s) ++runs.back().second;
            else runs.emplace_back(s, 1);
        }
        int32_t isolated = -1;
        if (alphabet.size() == 2 && runs.size() > kDirectRuns) {
            bool repeats[2] = {false, false};
            for (const auto& r : runs)
                if (r.second > 1) repeats[r.first] = true;
            if (!repeats[1]) isolated = 1;
            else if (!repeats[0]) isolated = 0;
        }
        if (isolated < 0) {
            for (const auto& r : runs) {
                const Symbol& s = alphabet[static_cast<size_t>(r.first)];
                AddRun(out, s, r.second, base);
                base.u += r.second * s.du;
                base.v += r.second * s.dv;
            }
            return;
        }
        const int32_t other = 1 - isolated;
        const Symbol& a = alphabet[static_cast<size_t>(other)];
        const Symbol& b = alphabet[static_cast<size_t>(isolated)];
        // The leading run of the frequent symbol, on its own.
        size_t i = 0;
        int64_t lead = 0;
        while (i < word.size() && word[i] == other) ++i, ++lead;
        AddRun(out, a, lead, base);
        base.u += lead * a.du;
        base.v += lead * a.dv;
        // Groups: the isolated symbol and the run after it.
        std::vector<int64_t> groups;
        while (i < word.size()) {
            ++i;
            int64_t k = 0;
            while (i < word.size() && word[i] == other) ++i, ++k;
            groups.push_back(k);
        }
        // The last group's run may be cut short by the end of the line: lay it down on its own.
        Offset last = base;
        for (size_t g = 0; g + 1 < groups.size(); ++g) {
            last.u += b.du + groups[g] * a.du;
            last.v += b.dv + groups[g] * a.dv;
        }
        CombineShifted(out, b.plane, last.u, last.v, BitOp::kOr);
        AddRun(out, a, groups.back(), Offset{last.u + b.du, last.v + b.dv});
        groups.pop_back();
        if (groups.empty()) return;
        // The new alphabet: one symbol per group length.
        std::vector<int64_t> lengths = groups;
        std::sort(lengths.begin(), lengths.end());
        lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
        std::vector<Symbol> next;
        for (int64_t k : lengths) {
            Symbol s;
            s.du = b.du + k * a.du;
            s.dv = b.dv + k * a.dv;
            if (k == 0) {
                s.plane = b.plane;
            } else {
                BitPlane run = DilateAlong(a.plane, a.du, a.dv, k);
                const int64_t x0 = std::min(b.plane.x0, run.x0 + b.du), y0 = std::min(b.plane.y0, run.y0 + b.dv);
                const int64_t x1 = std::max(b.plane.x0 + b.plane.width, run.x0 + run.width + b.du);
                const int64_t y1 = std::max(b.plane.y0 + b.plane.height, run.y0 + run.height + b.dv);
                s.plane = MakeBitPlane(x0, y0, x1 - x0, y1 - y0);
                CombineShifted(&s.plane, b.plane, 0, 0, BitOp::kOr);
                CombineShifted(&s.plane, run, b.du, b.dv, BitOp::kOr);
            }
            next.push_back(std::move(s));
        }
        std::vector<int32_t> regrouped;
        regrouped.reserve(groups.size());
        for (int64_t k : groups)
            regrouped.push_back(static_cast<int32_t>(std::lower_bound(lengths.begin(), lengths.end(), k) - lengths.begin()));
        alphabet = std::move(next);
        word = std::move(regrouped);
    }
}

struct SweepLine {
    int64_t dx, dy;
    int64_t steps;               // steps that can still reach the mask (<= n)
    std::vector<int32_t> word;   // symbol of steps 1 .. steps: 0 straight, 1 with a minor step
    Offset e, f;                 // major and minor unit steps
};

SweepLine MakeLine(int64_t dx, int64_t dy, int64_t n, const MaskSurface& mask) {
    SweepLine line{dx, dy, 0, {}, {}, {}};
    const bool x_major = (dx < 0 ? -dx : dx) > (dy < 0 ? -dy : dy);
    const int64_t su = dx >= 0 ? 1 : -1, sv = dy >= 0 ? 1 : -1;
    line.e = x_major ? Offset{su, 0} : Offset{0, sv};
    line.f = x_major ? Offset{0, sv} : Offset{su, 0};
    // From the step whose major offset reaches the mask's extent on, every copy lies outside the mask.
    line.steps = std::min<int64_t>(n, x_major ? mask.width : mask.height);
    Offset prev{0, 0};
    for (int64_t i = 1; i <= line.steps; ++i) {
        Offset o = StepOffset(dx, dy, i);
        line.word.push_back((x_major ? o.v != prev.v : o.u != prev.u) ? 1 : 0);
        prev = o;
    }
    return line;
}

// out |= the source laid at every copy of steps 0 .. steps.
void SweepUnion(BitPlane* out, const BitPlane& source, const SweepLine& line, int64_t steps) {
    if (PlaneEmpty(source)) return;
    CombineShifted(out, source, 0, 0, BitOp::kOr);
    if (steps <= 0) return;
    std::vector<Symbol> alphabet(2);
    alphabet[0].plane = Moved(source, line.e.u, line.e.v);
    alphabet[0].du = line.e.u;
    alphabet[0].dv = line.e.v;
    const Offset ef{line.e.u + line.f.u, line.e.v + line.f.v};
    BitPlane diag = MakeBitPlane(source.x0 + std::min(line.e.u, ef.u), source.y0 + std::min(line.e.v, ef.v),
                                 source.width + 1, source.height + 1);
    CombineShifted(&diag, source, line.e.u, line.e.v, BitOp::kOr);
    CombineShifted(&diag, source, ef.u, ef.v, BitOp::kOr);
    alphabet[1].plane = std::move(diag);
    alphabet[1].du = ef.u;
    alphabet[1].dv = ef.v;
    std::vector<int32_t> word(line.word.begin(), line.word.begin() + steps);
    AddWord(out, std::move(alphabet), std::move(word), Offset{0, 0});
}

// The part of the mask the union of the copies of steps 0 .. steps can reach.
BitPlane UnionWindow(const BitPlane& source, const SweepLine& line, int64_t steps, const MaskSurface& mask) {
    if (PlaneEmpty(source)) return BitPlane{};
    const Offset last = StepOffset(line.dx, line.dy, steps);
    const int64_t x0 = std::max<int64_t>(0, source.x0 + std::min<int64_t>(0, last.u));
    const int64_t y0 = std::max<int64_t>(0, source.y0 + std::min<int64_t>(0, last.v));
    const int64_t x1 = std::min<int64_t>(mask.width, source.x0 + source.width + std::max<int64_t>(0, last.u));
    const int64_t y1 = std::min<int64_t>(mask.height, source.y0 + source.height + std::max<int64_t>(0, last.v));
    return MakeBitPlane(x0, y0, x1 - x0, y1 - y0);
}

} // namespace

void SweepExtrusion(MaskSet* masks, const RenderSettings& rs) {
    MaskSurface& fill = masks->fill;
    MaskSurface& outline = masks->outline;
    MaskSurface& extrusion = masks->extrusion;
    if (extrusion.bits == nullptr) return;
    const int32_t group = std::min(rs.style_group, 3);

    // The fill lies over the outline: only the outline's visible part is swept.
    if (rs.outline_under_fill) CombineIntoMask(&outline, PlaneFromMask(fill), 0, 0, BitOp::kAndNot);

    const int64_t dx = rs.extrude_dx, dy = rs.extrude_dy;
    const int64_t n = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    // Literal order: the press fraction is already a double, n times it truncated.
    int64_t p = TruncToInt64(static_cast<double>(n) * rs.cover_press);
    p = std::clamp<int64_t>(p, 0, n);
    const bool press = group != 2 && p > 0 && masks->cover.bits != nullptr;

    const BitPlane source = PlaneFromMask(group == 2 ? fill : outline);
    const SweepLine line = MakeLine(dx, dy, n, extrusion);

    BitPlane swept = UnionWindow(source, line, line.steps, extrusion);
    SweepUnion(&swept, source, line, line.steps);
    CombineIntoMask(&extrusion, swept, 0, 0, BitOp::kOr);
    if (!press) return;

    // The face at step p: the fill moved there, minus every copy laid down up to that step.
    const int64_t pressed_steps = std::min(p, line.steps);
    BitPlane upto;
    const BitPlane* cut = &swept;
    if (pressed_steps < line.steps) {
        upto = UnionWindow(source, line, pressed_steps, extrusion);
        SweepUnion(&upto, source, line, pressed_steps);
        cut = &upto;
    }
    const Offset at = StepOffset(dx, dy, p);
    const BitPlane face = PlaneFromMask(fill);
    BitPlane cover;
    if (!PlaneEmpty(face)) {
        const int64_t x0 = std::max<int64_t>(0, face.x0 + at.u), y0 = std::max<int64_t>(0, face.y0 + at.v);
        const int64_t x1 = std::min<int64_t>(fill.width, face.x0 + face.width + at.u);
        const int64_t y1 = std::min<int64_t>(fill.height, face.y0 + face.height + at.v);
        cover = MakeBitPlane(x0, y0, x1 - x0, y1 - y0);
        CombineShifted(&cover, face, at.u, at.v, BitOp::kOr);
        CombineShifted(&cover, *cut, 0, 0, BitOp::kAndNot);
    }
    ClearMask(&masks->cover);
    CombineIntoMask(&masks->cover, cover, 0, 0, BitOp::kOr);
    ClearMask(&fill);
    CombineIntoMask(&fill, cover, 0, 0, BitOp::kOr);
}

} // namespace tessel
