#include "raster/sweep.h"

#include <algorithm>
#include <new>

#include "core/convert.h"
#include "core/int128.h"
#include "raster/bit_plane.h"
#include "raster/bits.h"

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
int64_t RoundRatioHalfAway(Int128 a, Int128 b) {
    const bool negative = (a < 0) != (b < 0);
    const Int128 A = a < 0 ? -a : a, B = b < 0 ? -b : b;
    const Int128 q = (2 * A + B) / (2 * B);
    return static_cast<int64_t>(negative ? -q : q);
}

Offset StepOffset(int64_t dx, int64_t dy, int64_t i) {
    const int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    if (ax > ay) {
        const int64_t u = dx >= 0 ? i : -i;
        return Offset{u, RoundRatioHalfAway(static_cast<Int128>(dy) * u, dx)};
    }
    if (dy == 0) return Offset{0, 0}; // dx = dy = 0: only step 0 exists
    const int64_t v = dy >= 0 ? i : -i;
    return Offset{RoundRatioHalfAway(static_cast<Int128>(dx) * v, dy), v};
}

// A symbol's shape: *plane moved by (su, sv), relative to the main copy that precedes it.
struct Symbol {
    BitPlane* plane = nullptr;
    bool owned = false; // the plane was made for this symbol and goes back to the pool with it
    int64_t su = 0, sv = 0;
    int64_t du = 0, dv = 0; // displacement from one main copy to the next
};

// A run of equal symbols in a word.
struct Run {
    int32_t symbol;
    int64_t length;
};

// Gives the planes the symbols own back to the pool.
void ReleaseOwned(ArenaArray<Symbol>* alphabet) {
    for (Symbol& s : *alphabet) {
        if (s.owned) s.plane->~BitPlane();
        s.owned = false;
    }
}

// Releases the planes of whatever alphabet the variable holds when the scope ends.
struct OwnedPlanes {
    ArenaArray<Symbol>* alphabet;
    ~OwnedPlanes() { ReleaseOwned(alphabet); }
};

// out |= (count copies of the symbol, each moved on by its displacement) moved by base.
Err AddRun(PlanePool* pool, BitPlane* out, const Symbol& s, int64_t count, Offset base) {
    if (count <= 0) return kErrNone;
    if (count == 1) {
        CombineShifted(out, *s.plane, base.u + s.su, base.v + s.sv, BitOp::kOr);
        return kErrNone;
    }
    BitPlane d;
    if (const Err err = DilateAlong(pool, *s.plane, s.du, s.dv, count, &d); err != kErrNone) return err;
    CombineShifted(out, d, base.u + s.su, base.v + s.sv, BitOp::kOr);
    return kErrNone;
}

Err AddWord(PlanePool* pool, BitPlane* out, ArenaArray<Symbol> alphabet, ArenaArray<int32_t> word, Offset base) {
    Arena* arena = pool->arena;
    const OwnedPlanes owned{&alphabet};
    for (;;) {
        // Runs of equal symbols.
        ArenaArray<Run> runs(arena);
        for (int32_t s : word) {
            if (!runs.empty() && runs.back().symbol == s) ++runs.back().length;
            else if (!runs.push_back(Run{s, 1})) return kErrOutOfMemory;
        }
        int32_t isolated = -1;
        if (alphabet.size() == 2 && runs.size() > kDirectRuns) {
            bool repeats[2] = {false, false};
            for (const Run& r : runs)
                if (r.length > 1) repeats[r.symbol] = true;
            if (!repeats[1]) isolated = 1;
            else if (!repeats[0]) isolated = 0;
        }
        if (isolated < 0) {
            for (const Run& r : runs) {
                const Symbol& s = alphabet[static_cast<size_t>(r.symbol)];
                if (const Err err = AddRun(pool, out, s, r.length, base); err != kErrNone) return err;
                base.u += r.length * s.du;
                base.v += r.length * s.dv;
            }
            return kErrNone;
        }
        const int32_t other = 1 - isolated;
        const Symbol& a = alphabet[static_cast<size_t>(other)];
        Symbol& b = alphabet[static_cast<size_t>(isolated)];
        // The leading run of the frequent symbol, on its own.
        size_t i = 0;
        int64_t lead = 0;
        while (i < word.size() && word[i] == other) ++i, ++lead;
        if (const Err err = AddRun(pool, out, a, lead, base); err != kErrNone) return err;
        base.u += lead * a.du;
        base.v += lead * a.dv;
        // Groups: the isolated symbol and the run after it.
        ArenaArray<int64_t> groups(arena);
        while (i < word.size()) {
            ++i;
            int64_t k = 0;
            while (i < word.size() && word[i] == other) ++i, ++k;
            if (!groups.push_back(k)) return kErrOutOfMemory;
        }
        // The last group's run may be cut short by the end of the line: lay it down on its own.
        Offset last = base;
        for (size_t g = 0; g + 1 < groups.size(); ++g) {
            last.u += b.du + groups[g] * a.du;
            last.v += b.dv + groups[g] * a.dv;
        }
        CombineShifted(out, *b.plane, last.u + b.su, last.v + b.sv, BitOp::kOr);
        if (const Err err = AddRun(pool, out, a, groups.back(), Offset{last.u + b.du, last.v + b.dv}); err != kErrNone)
            return err;
        groups.pop_back();
        if (groups.empty()) return kErrNone;
        // The new alphabet: one symbol per group length.
        ArenaArray<int64_t> lengths(arena);
        if (!lengths.append(groups.data(), groups.size())) return kErrOutOfMemory;
        std::sort(lengths.begin(), lengths.end());
        lengths.truncate(static_cast<size_t>(std::unique(lengths.begin(), lengths.end()) - lengths.begin()));
        ArenaArray<Symbol> next(arena);
        const OwnedPlanes next_owned{&next};
        if (!next.reserve(lengths.size())) return kErrOutOfMemory;
        bool b_taken = false; // b's plane went to the new alphabet (length 0)
        for (int64_t k : lengths) {
            Symbol s;
            s.du = b.du + k * a.du;
            s.dv = b.dv + k * a.dv;
            if (k == 0) {
                s.plane = b.plane;
                s.su = b.su;
                s.sv = b.sv;
                b_taken = true;
            } else {
                // b's shape and, from b's displacement on, k copies of a.
                BitPlane run;
                if (const Err err = DilateAlong(pool, *a.plane, a.du, a.dv, k, &run); err != kErrNone) return err;
                const int64_t ru = a.su + b.du, rv = a.sv + b.dv;
                const BitPlane& bp = *b.plane;
                const int64_t x0 = std::min(bp.live_x0 + b.su, run.live_x0 + ru);
                const int64_t y0 = std::min(bp.live_y0 + b.sv, run.live_y0 + rv);
                const int64_t x1 = std::max(bp.live_x1 + b.su, run.live_x1 + ru);
                const int64_t y1 = std::max(bp.live_y1 + b.sv, run.live_y1 + rv);
                void* record = ArenaAllocate(arena, sizeof(BitPlane));
                if (record == nullptr) return kErrOutOfMemory;
                BitPlane* shape = new (record) BitPlane();
                s.plane = shape;
                s.owned = true;
                next[next.count++] = s; // owned from here on, released with the new alphabet
                if (const Err err = MakeBitPlane(pool, x0, y0, x1 - x0, y1 - y0, shape); err != kErrNone) return err;
                CombineShifted(shape, bp, b.su, b.sv, BitOp::kOr);
                CombineShifted(shape, run, ru, rv, BitOp::kOr);
                continue;
            }
            next[next.count++] = s;
        }
        // b's plane moves to the new alphabet with its ownership.
        if (b_taken && b.owned) {
            for (Symbol& s : next)
                if (s.plane == b.plane) s.owned = true;
            b.owned = false;
        }
        ArenaArray<int32_t> regrouped(arena);
        if (!regrouped.reserve(groups.size())) return kErrOutOfMemory;
        for (int64_t k : groups)
            regrouped[regrouped.count++] =
                static_cast<int32_t>(std::lower_bound(lengths.begin(), lengths.end(), k) - lengths.begin());
        ReleaseOwned(&alphabet);
        alphabet = next;
        next = ArenaArray<Symbol>(arena); // the planes now belong to `alphabet`
        word = regrouped;
    }
}

struct SweepLine {
    int64_t dx, dy;
    int64_t steps;               // steps that can still reach the mask (<= n)
    ArenaArray<int32_t> word;    // symbol of steps 1 .. steps: 0 straight, 1 with a minor step
    Offset e, f;                 // major and minor unit steps
};

Err MakeLine(Arena* arena, int64_t dx, int64_t dy, int64_t n, const MaskSurface& mask, SweepLine* line) {
    *line = SweepLine{dx, dy, 0, ArenaArray<int32_t>(arena), {}, {}};
    const bool x_major = (dx < 0 ? -dx : dx) > (dy < 0 ? -dy : dy);
    const int64_t su = dx >= 0 ? 1 : -1, sv = dy >= 0 ? 1 : -1;
    line->e = x_major ? Offset{su, 0} : Offset{0, sv};
    line->f = x_major ? Offset{0, sv} : Offset{su, 0};
    // From the step whose major offset reaches the mask's extent on, every copy lies outside the mask.
    line->steps = std::min<int64_t>(n, x_major ? mask.width : mask.height);
    if (line->steps > 0 && !line->word.reserve(static_cast<size_t>(line->steps))) return kErrOutOfMemory;
    Offset prev{0, 0};
    for (int64_t i = 1; i <= line->steps; ++i) {
        Offset o = StepOffset(dx, dy, i);
        line->word[line->word.count++] = (x_major ? o.v != prev.v : o.u != prev.u) ? 1 : 0;
        prev = o;
    }
    return kErrNone;
}

// out |= the source laid at every copy of steps 0 .. steps, for any word.
Err SweepUnion(PlanePool* pool, BitPlane* out, BitPlane* source, const SweepLine& line, int64_t steps) {
    CombineShifted(out, *source, 0, 0, BitOp::kOr);
    if (steps <= 0) return kErrNone;
    Arena* arena = pool->arena;
    ArenaArray<Symbol> alphabet(arena);
    if (!alphabet.reserve(2)) return kErrOutOfMemory;
    alphabet.count = 2;
    alphabet[0] = Symbol{};
    alphabet[1] = Symbol{};
    alphabet[0].plane = source;
    alphabet[0].su = alphabet[0].du = line.e.u;
    alphabet[0].sv = alphabet[0].dv = line.e.v;
    const Offset ef{line.e.u + line.f.u, line.e.v + line.f.v};
    const BitPlane& s = *source;
    void* record = ArenaAllocate(arena, sizeof(BitPlane));
    if (record == nullptr) return kErrOutOfMemory;
    BitPlane* diag = new (record) BitPlane();
    alphabet[1].plane = diag;
    alphabet[1].owned = true;
    alphabet[1].du = ef.u;
    alphabet[1].dv = ef.v;
    // The diagonal's plane goes back to the pool with the alphabet, in AddWord or here.
    ArenaArray<int32_t> word(arena);
    if (MakeBitPlane(pool, s.live_x0 + std::min(line.e.u, ef.u), s.live_y0 + std::min(line.e.v, ef.v),
                     s.live_x1 - s.live_x0 + 1, s.live_y1 - s.live_y0 + 1, diag) != kErrNone ||
        !word.append(line.word.data(), static_cast<size_t>(steps))) {
        ReleaseOwned(&alphabet);
        return kErrOutOfMemory;
    }
    CombineShifted(diag, s, line.e.u, line.e.v, BitOp::kOr);
    CombineShifted(diag, s, ef.u, ef.v, BitOp::kOr);
    return AddWord(pool, out, alphabet, word, Offset{0, 0});
}

// When every step is the same symbol the union grows in place. With t the step's displacement, the
// copies of steps 0 .. k are {j t : j <= k} for straight steps and {j t : j <= k} + {j t + e : j < k} for
// steps that also move the minor unit; either way the copies of k + m steps are those of k steps plus
// the same moved by m t, for any m <= k.
struct UniformSweep {
    const MaskSurface* source;
    const SweepLine* line;
    BitPlane* out;
    int64_t done = -1; // out holds the copies of steps 0 .. done

    void GrowTo(int64_t target) {
        const bool minor = !line->word.empty() && line->word[0] == 1;
        const Offset e = line->e;
        const Offset t = minor ? Offset{e.u + line->f.u, e.v + line->f.v} : e;
        // Steps 0 and 1 are the source and, from step 1, its corner copy (moved by e) and, for steps
        // that move the minor unit, its diagonal copy (by t = e + f): all read from the mask in one pass.
        // Parts moved past the window are those the mask's edge cuts (the window holds the source and
        // every copy inside the mask).
        if (done < 0) {
            PlaneShift copies[3] = {PlaneShift{0, 0}, PlaneShift{e.u, e.v}, PlaneShift{t.u, t.v}};
            const int count = target < 1 ? 1 : minor ? 3 : 2;
            CombineMaskCopiesIntoPlane(out, *source, copies, count);
            done = target < 1 ? 0 : 1;
        }
        if (done == 0 && target >= 1) {
            if (minor && e.v != 0) {
                CombineShifted(out, *out, e.u, e.v, BitOp::kOr); // out holds the source alone
                CombineMaskIntoPlane(out, *source, t.u, t.v);
            } else if (minor) {
                CombineMaskIntoPlane(out, *source, e.u, e.v); // the corner copy
                CombineMaskIntoPlane(out, *source, t.u, t.v);
            } else {
                CombineShifted(out, *out, e.u, e.v, BitOp::kOr);
            }
            done = 1;
        }
        // The doubling steps (at most 64, as done at least doubles), worked through the rows together.
        PlaneShift steps[64];
        int count = 0;
        while (done < target) {
            const int64_t m = std::min(done, target - done);
            steps[count++] = PlaneShift{m * t.u, m * t.v};
            done += m;
        }
        OrShiftedStepsInPlace(out, steps, count);
    }
};

bool UniformWord(const SweepLine& line) {
    for (int32_t s : line.word)
        if (s != line.word[0]) return false;
    return true;
}

struct Box {
    int64_t x0, y0, x1, y1;
};

// The mask's dirty box within the mask; empty (x0 >= x1) when the mask holds nothing.
Box MaskBox(const MaskSurface& mask) {
    if (mask.bits == nullptr || DirtyEmpty(mask)) return Box{0, 0, 0, 0};
    return Box{std::max(mask.dirty_left, 0), std::max(mask.dirty_top, 0), std::min(mask.dirty_right, mask.width),
               std::min(mask.dirty_bottom, mask.height)};
}

// The part of the mask the union of the copies of steps 0 .. steps can reach.
Err UnionWindow(PlanePool* pool, const Box& source, const SweepLine& line, int64_t steps, const MaskSurface& mask,
                BitPlane* out) {
    const Offset last = StepOffset(line.dx, line.dy, steps);
    // The window starts on a 64-pixel boundary of the mask, so that its words are written into the mask
    // without shifts; the columns added on the left hold nothing, as no copy reaches left of the union.
    const int64_t x0 = std::max<int64_t>(0, source.x0 + std::min<int64_t>(0, last.u)) & ~int64_t{63};
    const int64_t y0 = std::max<int64_t>(0, source.y0 + std::min<int64_t>(0, last.v));
    const int64_t x1 = std::min<int64_t>(mask.width, source.x1 + std::max<int64_t>(0, last.u));
    const int64_t y1 = std::min<int64_t>(mask.height, source.y1 + std::max<int64_t>(0, last.v));
    return MakeBitPlane(pool, x0, y0, x1 - x0, y1 - y0, out);
}

// The pressed face: the fill moved to the press step's offset, minus the copies laid down so far
// (`cut`); it replaces both the cover and the fill.
Err PressCover(PlanePool* pool, MaskSet* masks, Offset at, const BitPlane& cut) {
    MaskSurface& fill = masks->fill;
    MaskSurface& cover = masks->cover;
    ClearMask(&cover);
    const bool same = cover.row_bytes == fill.row_bytes && cover.width == fill.width && cover.height == fill.height;
    // The face's box: the fill's dirty box moved, within the cover.
    const int64_t fx0 = std::clamp<int64_t>(int64_t{fill.dirty_left} + at.u, 0, cover.width);
    const int64_t fx1 = std::clamp<int64_t>(int64_t{fill.dirty_right} + at.u, 0, cover.width);
    const int64_t fy0 = std::clamp<int64_t>(int64_t{fill.dirty_top} + at.v, 0, cover.height);
    const int64_t fy1 = std::clamp<int64_t>(int64_t{fill.dirty_bottom} + at.v, 0, cover.height);
    if (same && Owes(fill)) {
        // The fill owes its clear beyond what the compositor reads of it (its dirty box in whole blocks of
        // eight rows, as below): the face is made in the cover, cleared only there, and the fill takes the
        // cover's buffer with what the cover still owes. Both masks are then the face.
        SettlePartMaskMinusPlane(&cover, fill, at.u, at.v, cut, fx0, fy0 & ~int64_t{7}, fx1, (fy1 + 7) & ~int64_t{7});
        fill.bits = cover.bits;
        fill.owed_top = cover.owed_top, fill.owed_bottom = cover.owed_bottom;
        fill.owed_b0 = cover.owed_b0, fill.owed_b1 = cover.owed_b1;
        fill.dirty_left = cover.dirty_left, fill.dirty_right = cover.dirty_right;
        fill.dirty_top = cover.dirty_top, fill.dirty_bottom = cover.dirty_bottom;
        return kErrNone;
    }
    if (same) {
        // Bytes written either way: clearing what the cover owes, against clearing the face's box in the
        // cover and in the fill, clearing the fill and copying the face into it.
        auto bytes = [](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
            return x0 < x1 && y0 < y1 ? (y1 - y0) * ((x1 - x0 + 7) / 8) : int64_t{0};
        };
        const int64_t owed = Owes(cover) ? int64_t{cover.owed_bottom - cover.owed_top} * (cover.owed_b1 - cover.owed_b0) : 0;
        const int64_t face = bytes(fx0, fy0, fx1, fy1);
        const int64_t old = DirtyEmpty(fill) ? 0 : bytes(fill.dirty_left, fill.dirty_top, fill.dirty_right, fill.dirty_bottom);
        if (owed < 3 * face + old) {
            // The face is made in the cover, cleared wherever the fill may be read, and the fill takes the
            // cover's buffer: both masks are then the face.
            SettleMaskMinusPlane(&cover, fill, at.u, at.v, cut);
            fill.bits = cover.bits;
            fill.owed_top = fill.owed_bottom = 0; // the cover's buffer owes nothing now
            fill.owed_b0 = fill.owed_b1 = 0;
            fill.dirty_left = cover.dirty_left, fill.dirty_right = cover.dirty_right;
            fill.dirty_top = cover.dirty_top, fill.dirty_bottom = cover.dirty_bottom;
            return kErrNone;
        }
    }
    // Otherwise the cover is cleared only where the face is written and read.
    SettleMaskPart(&cover, fx0, fy0, fx1, fy1);
    CombineMaskMinusPlane(&cover, fill, at.u, at.v, cut);
    // Where the fill owes its clear (the reach beyond the figure), the face's box is cleared in it, in
    // whole blocks of eight rows (the compositor reads the fill's dirty box in blocks of s rows).
    SettleMaskPart(&fill, fx0, fy0 & ~int64_t{7}, fx1, (fy1 + 7) & ~int64_t{7});
    if (same) {
        CopyMask(&fill, cover);
        return kErrNone;
    }
    BitPlane face;
    if (const Err err = PlaneFromMask(pool, cover, &face); err != kErrNone) return err;
    ClearMask(&fill);
    CombineIntoMask(&fill, face, 0, 0, BitOp::kOr);
    return kErrNone;
}

Err Sweep(PlanePool* pool, MaskSet* masks, const SweepPlan& plan) {
    MaskSurface& fill = masks->fill;
    MaskSurface& outline = masks->outline;
    MaskSurface& extrusion = masks->extrusion;

    // The fill lies over the outline: only the outline's visible part is swept.
    if (plan.outline_under_fill) {
        BitPlane top;
        if (const Err err = PlaneFromMask(pool, fill, &top); err != kErrNone) return err;
        CombineIntoMask(&outline, top, 0, 0, BitOp::kAndNot);
    }

    const int64_t dx = plan.dx_ss, dy = plan.dy_ss;
    const int64_t n = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    // Literal order: the press fraction is already a double, n times it truncated.
    int64_t p = TruncToInt64(static_cast<double>(n) * plan.press_fraction);
    p = std::clamp<int64_t>(p, 0, n);
    const bool press = !plan.sweep_fill && p > 0 && masks->cover.bits != nullptr;

    const MaskSurface& source_mask = plan.sweep_fill ? fill : outline;
    const Box box = MaskBox(source_mask);
    SweepLine line;
    if (const Err err = MakeLine(pool->arena, dx, dy, n, extrusion, &line); err != kErrNone) return err;
    const int64_t pressed_steps = std::min(p, line.steps);
    const Offset at = StepOffset(dx, dy, p);

    if (box.x0 >= box.x1 || box.y0 >= box.y1) {
        // Nothing is swept; a press still moves the face.
        return press ? PressCover(pool, masks, at, BitPlane{}) : kErrNone;
    }

    BitPlane swept;
    if (const Err err = UnionWindow(pool, box, line, line.steps, extrusion, &swept); err != kErrNone) return err;
    if (UniformWord(line)) {
        // One plane grows through the press step to the last step.
        UniformSweep grow{&source_mask, &line, &swept};
        if (press) {
            grow.GrowTo(pressed_steps);
            if (const Err err = PressCover(pool, masks, at, swept); err != kErrNone) return err;
        }
        grow.GrowTo(line.steps);
        SettleMaskWithPlane(&extrusion, swept);
        return kErrNone;
    }

    BitPlane source;
    if (const Err err = PlaneFromMask(pool, source_mask, &source); err != kErrNone) return err;
    if (const Err err = SweepUnion(pool, &swept, &source, line, line.steps); err != kErrNone) return err;
    SettleMaskWithPlane(&extrusion, swept);
    if (!press) return kErrNone;
    if (pressed_steps < line.steps) {
        BitPlane upto;
        if (const Err err = UnionWindow(pool, box, line, pressed_steps, extrusion, &upto); err != kErrNone) return err;
        if (const Err err = SweepUnion(pool, &upto, &source, line, pressed_steps); err != kErrNone) return err;
        return PressCover(pool, masks, at, upto);
    }
    return PressCover(pool, masks, at, swept);
}

} // namespace

Err SweepExtrusion(Arena* arena, MaskSet* masks, const SweepPlan& plan) {
    if (masks->extrusion.bits == nullptr) return kErrNone;
    // Everything the sweep takes goes back when it ends; the pool is declared before the planes so
    // that it outlives every plane that gives its buffer back to it.
    const ArenaScope scope(arena);
    PlanePool pool(arena);
    const Err err = Sweep(&pool, masks, plan);
    // Whatever way the sweep ended, the extrusion mask reads as cleared where it owed.
    SettleMask(&masks->extrusion);
    return err;
}

} // namespace tessel
