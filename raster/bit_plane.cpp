#include "raster/bit_plane.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "raster/bit_lanes.h"
#include "raster/bits.h"

namespace tessel {

namespace {

uint64_t LoadBig64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

void StoreBig64(uint8_t* p, uint64_t v) {
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// The bytes [p, p + 8) of a mask row of `n` bytes as one word, the bytes past the row read as zero.
uint64_t LoadMaskWord(const uint8_t* row, int64_t p, int64_t n) {
    if (p + 8 <= n) return LoadBig64(row + p);
    uint8_t tmp[8] = {};
    std::memcpy(tmp, row + p, static_cast<size_t>(n - p));
    return LoadBig64(tmp);
}

void StoreMaskWord(uint8_t* row, int64_t p, int64_t n, uint64_t v) {
    if (p + 8 <= n) {
        StoreBig64(row + p, v);
        return;
    }
    uint8_t tmp[8];
    StoreBig64(tmp, v);
    std::memcpy(row + p, tmp, static_cast<size_t>(n - p));
}

// 64 bits of a plane row starting at bit `pos` (>= 0, at most the right padding word read).
inline uint64_t BitsAt(const uint64_t* row, int64_t pos) {
    const int64_t w = pos >> 6;
    const int r = static_cast<int>(pos & 63);
    return r == 0 ? row[w] : (row[w] << r) | (row[w + 1] >> (64 - r));
}

// 64 pixels of a mask row of n bytes from pixel x on; pixels outside the row read as zero.
inline uint64_t MaskBitsAt(const uint8_t* row, int64_t n, int64_t x) {
    if (x <= -64 || x >= 8 * n) return 0;
    const int64_t b = x >> 3; // floor
    const int r = static_cast<int>(x & 7);
    if (b >= 0 && b + 9 <= n) {
        const uint64_t v = LoadBig64(row + b);
        return r == 0 ? v : (v << r) | static_cast<uint64_t>(row[b + 8] >> (8 - r));
    }
    uint8_t tmp[9];
    for (int64_t k = 0; k < 9; ++k) tmp[k] = (b + k >= 0 && b + k < n) ? row[b + k] : 0;
    const uint64_t v = LoadBig64(tmp);
    return r == 0 ? v : (v << r) | static_cast<uint64_t>(tmp[8] >> (8 - r));
}

// 64 pixels of a plane row from mask pixel x on; zero outside the plane's window.
inline uint64_t PlaneBitsAt(const BitPlane& p, int64_t x, int64_t y) {
    if (y < p.y0 || y >= p.y0 + p.height) return 0;
    const int64_t pos = kPlanePadBits + (x - p.x0);
    // Everything left of the window and right of it reads zero: the padding words are zero and bits
    // past the width in the last word are never written.
    if (pos < 0 || pos >= 64 * (p.words - 1)) return 0;
    const uint64_t* row = p.Row(y);
    const int64_t w = pos >> 6;
    const int r = static_cast<int>(pos & 63);
    return r == 0 ? row[w] : (row[w] << r) | (row[w + 1] >> (64 - r));
}

// The words a mask row gives at pixels x, x + 64, x + 128, ... all start at the same bit of a byte, eight
// bytes apart. Words [lo, hi) of `count` lie with their nine bytes wholly inside the row of n bytes and
// are read by MaskWordInside; the others go through MaskBitsAt.
struct InsideWords {
    int64_t lo = 0, hi = 0;
};
inline InsideWords InsideWordsOf(int64_t x, int64_t n, int64_t count) {
    const int64_t b = x >> 3; // floor
    InsideWords w;
    w.lo = std::min(count, b >= 0 ? int64_t{0} : (7 - b) / 8);
    w.hi = std::clamp<int64_t>(n - 9 - b < 0 ? 0 : (n - 9 - b) / 8 + 1, w.lo, count);
    return w;
}
// 64 pixels from bit r (0..7) of the byte at p, all nine bytes readable.
inline uint64_t MaskWordInside(const uint8_t* p, int r) {
    const uint64_t v = LoadBig64(p);
    return r == 0 ? v : (v << r) | static_cast<uint64_t>(p[8] >> (8 - r));
}

template <BitOp kOp>
inline void Apply(uint64_t* d, uint64_t v) {
    if constexpr (kOp == BitOp::kOr) *d |= v;
    else *d &= ~v;
}

// dst bits [a, b) OP= src bits [a + off, b + off), a < b. When dst and src are the same row the words
// are visited so that every source word is read before it is written.
template <BitOp kOp>
void RowOp(uint64_t* d, const uint64_t* s, int64_t a, int64_t b, int64_t off) {
    const int64_t i0 = a >> 6, i1 = (b - 1) >> 6;
    const int64_t q = off >> 6; // floor, off may be negative
    const int r = static_cast<int>(off & 63);
    const uint64_t head = ~uint64_t{0} >> (a & 63);
    const uint64_t tail = ~uint64_t{0} << (63 - ((b - 1) & 63));
    auto fetch = [&](int64_t i) {
        return r == 0 ? s[i + q] : (s[i + q] << r) | (s[i + q + 1] >> (64 - r));
    };
    if (i0 == i1) {
        Apply<kOp>(d + i0, fetch(i0) & head & tail);
        return;
    }
    if (off >= 0) {
        // Sources at or right of the destination word: left to right.
        Apply<kOp>(d + i0, fetch(i0) & head);
        if (r == 0) {
            for (int64_t i = i0 + 1; i < i1; ++i) Apply<kOp>(d + i, s[i + q]);
        } else {
            for (int64_t i = i0 + 1; i < i1; ++i) Apply<kOp>(d + i, (s[i + q] << r) | (s[i + q + 1] >> (64 - r)));
        }
        Apply<kOp>(d + i1, fetch(i1) & tail);
    } else {
        Apply<kOp>(d + i1, fetch(i1) & tail);
        if (r == 0) {
            for (int64_t i = i1 - 1; i > i0; --i) Apply<kOp>(d + i, s[i + q]);
        } else {
            for (int64_t i = i1 - 1; i > i0; --i) Apply<kOp>(d + i, (s[i + q] << r) | (s[i + q + 1] >> (64 - r)));
        }
        Apply<kOp>(d + i0, fetch(i0) & head);
    }
}

// RowOp<kOr> for rows that are not the same memory: the words between the ends in one loop over
// distinct memory, in wide lanes when `wide` (the processor has them, asked once by the caller).
[[gnu::always_inline]] inline void OrRowApart(uint64_t* __restrict d, const uint64_t* __restrict s, int64_t a, int64_t b,
                                              int64_t off, bool wide) {
    const int64_t i0 = a >> 6, i1 = (b - 1) >> 6;
    if (i1 - i0 < 2) {
        RowOp<BitOp::kOr>(d, s, a, b, off);
        return;
    }
    const int64_t q = off >> 6;
    const int r = static_cast<int>(off & 63);
    const uint64_t head = ~uint64_t{0} >> (a & 63);
    const uint64_t tail = ~uint64_t{0} << (63 - ((b - 1) & 63));
    auto fetch = [&](int64_t i) { return r == 0 ? s[i + q] : (s[i + q] << r) | (s[i + q + 1] >> (64 - r)); };
    d[i0] |= fetch(i0) & head;
    d[i1] |= fetch(i1) & tail;
    if (wide && i1 - i0 - 1 >= 8) OrWordsShiftedWide(d + i0 + 1, s + i0 + 1 + q, i1 - i0 - 1, r);
    else OrWordsShiftedBase(d + i0 + 1, s + i0 + 1 + q, i1 - i0 - 1, r);
}

// Runs of marked words closer than this are combined as one, passing over the empty words between:
// that costs less than starting another run.
constexpr int64_t kGapWords = 16;

// Sets bits [a, b) of a row's word map.
void MapSetRange(uint64_t* map, int64_t a, int64_t b) {
    while (a < b) {
        const int64_t w = a >> 6;
        const int64_t end = std::min(b, 64 * (w + 1));
        const int lo = static_cast<int>(a & 63), hi = static_cast<int>(end - 64 * w);
        const uint64_t below_hi = hi == 64 ? ~uint64_t{0} : (uint64_t{1} << hi) - 1;
        map[w] |= below_hi & (~uint64_t{0} << lo);
        a = end;
    }
}

inline void MapSet(uint64_t* map, int64_t j) { map[j >> 6] |= uint64_t{1} << (j & 63); }

// The first run [*a, *b) of set bits at or after bit `from` of a word map of n words; false when none.
[[gnu::always_inline]] inline bool NextRun(const uint64_t* map, int64_t n, int64_t from, int64_t* a, int64_t* b) {
    if (from < 0) from = 0;
    int64_t w = from >> 6;
    if (w >= n) return false;
    uint64_t x = map[w] & (~uint64_t{0} << (from & 63));
    while (x == 0) {
        if (++w >= n) return false;
        x = map[w];
    }
    *a = 64 * w + std::countr_zero(x);
    uint64_t z = ~map[w] & (~uint64_t{0} << (*a & 63));
    while (z == 0) {
        if (++w >= n) {
            *b = 64 * n;
            return true;
        }
        z = ~map[w];
    }
    *b = 64 * w + std::countr_zero(z);
    return true;
}

// The bits of map word w that stand for words [j0, j1].
inline uint64_t SpanBits(int64_t j0, int64_t j1, int64_t w) {
    const int64_t lo = std::max(j0, 64 * w) - 64 * w, hi = std::min(j1 + 1, 64 * w + 64) - 64 * w;
    if (lo >= hi) return 0;
    const uint64_t below_hi = hi == 64 ? ~uint64_t{0} : (uint64_t{1} << hi) - 1;
    return below_hi & (~uint64_t{0} << lo);
}

// Whether going over only the marked words of the source rows [y0, y1) (words [j0, j1]) costs less
// than going over the whole span, judged on a few rows spread over them: a run of marked words costs
// about as much to start as 25 words of the whole span, a marked word about 1.3 of them.
bool SparseSpan(const BitPlane& src, int64_t y0, int64_t y1, int64_t j0, int64_t j1) {
    constexpr int64_t kSamples = 8;
    j0 = std::max<int64_t>(j0, 0), j1 = std::min<int64_t>(j1, src.words - 1);
    if (j0 > j1 || y0 >= y1) return false;
    int64_t marked = 0, runs = 0, rows = 0;
    for (int64_t k = 0; k < kSamples; ++k) {
        const int64_t y = y0 + (y1 - y0) * k / kSamples;
        if (k > 0 && y == y0 + (y1 - y0) * (k - 1) / kSamples) continue;
        const uint64_t* map = src.Map(y);
        uint64_t carry = 0; // the last bit of the previous map word
        for (int64_t w = j0 >> 6; w <= j1 >> 6; ++w) {
            const uint64_t m = map[w] & SpanBits(j0, j1, w);
            marked += std::popcount(m);
            runs += std::popcount(m & ~((m << 1) | carry));
            carry = m >> 63;
        }
        ++rows;
    }
    return 25 * runs + (4 * marked) / 3 < rows * (j1 - j0 + 1);
}

} // namespace

namespace {

// Gives a plane's buffer to its pool's spares, or back to the arena when the spare list cannot grow.
void ReturnBuffer(PlanePool* pool, PlaneBuffer* data) {
    if (pool != nullptr && data->capacity > 0) {
        if (!pool->spare.push_back(*data)) ArenaGiveBack(pool->arena, data->words, data->capacity * sizeof(uint64_t));
    }
    *data = PlaneBuffer{};
}

} // namespace

BitPlane::BitPlane(BitPlane&& o) noexcept
    : x0(o.x0), y0(o.y0), width(o.width), height(o.height), words(o.words), live_x0(o.live_x0),
      live_y0(o.live_y0), live_x1(o.live_x1), live_y1(o.live_y1), map_words(o.map_words), mapped(o.mapped),
      data(o.data), pool(o.pool) {
    o.data = PlaneBuffer{};
    o.pool = nullptr;
    o.width = o.height = 0;
}

BitPlane& BitPlane::operator=(BitPlane&& o) noexcept {
    if (this != &o) {
        ReturnBuffer(pool, &data);
        x0 = o.x0, y0 = o.y0, width = o.width, height = o.height, words = o.words;
        live_x0 = o.live_x0, live_y0 = o.live_y0, live_x1 = o.live_x1, live_y1 = o.live_y1;
        map_words = o.map_words;
        mapped = o.mapped;
        data = o.data;
        pool = o.pool;
        o.data = PlaneBuffer{};
        o.pool = nullptr;
        o.width = o.height = 0;
    }
    return *this;
}

BitPlane::~BitPlane() { ReturnBuffer(pool, &data); }

Err MakeBitPlane(PlanePool* pool, int64_t x0, int64_t y0, int64_t width, int64_t height, BitPlane* out) {
    *out = BitPlane{};
    if (width <= 0 || height <= 0) return kErrNone;
    BitPlane& p = *out;
    const int64_t words = kPlanePadWords + (width + 63) / 64 + kPlanePadWords;
    const int64_t map_words = (words + 63) / 64;
    if (words + map_words > static_cast<int64_t>(SIZE_MAX / sizeof(uint64_t)) / height) return kErrOutOfMemory;
    const size_t need = static_cast<size_t>((words + map_words) * height); // the rows, then their word maps
    PlaneBuffer buffer;
    if (!pool->spare.empty()) {
        // The smallest spare buffer that holds the plane, else the largest one (given back for a new one).
        size_t best = 0;
        for (size_t k = 1; k < pool->spare.size(); ++k) {
            const size_t ck = pool->spare[k].capacity, cb = pool->spare[best].capacity;
            if (cb >= need ? (ck >= need && ck < cb) : ck > cb) best = k;
        }
        buffer = pool->spare[best];
        pool->spare.erase_at(best);
        if (buffer.capacity < need) {
            ArenaGiveBack(pool->arena, buffer.words, buffer.capacity * sizeof(uint64_t));
            buffer = PlaneBuffer{};
        }
    }
    if (buffer.words == nullptr) {
        buffer.words = static_cast<uint64_t*>(ArenaAllocate(pool->arena, need * sizeof(uint64_t)));
        if (buffer.words == nullptr) return kErrOutOfMemory;
        buffer.capacity = need;
    }
    std::memset(buffer.words, 0, need * sizeof(uint64_t));
    p.x0 = x0;
    p.y0 = y0;
    p.width = width;
    p.height = height;
    p.words = words;
    p.map_words = map_words;
    p.live_x0 = p.live_x1 = x0;
    p.live_y0 = p.live_y1 = y0;
    p.pool = pool;
    p.data = buffer;
    return kErrNone;
}

namespace {

// The rows [ya, yb) of a shifted combine over the whole span [a, b) of destination bits. Within one
// plane, rows are visited so that every row is read before it is written.
void CombineRowsWhole(BitPlane* dst, const BitPlane& src, int64_t ya, int64_t yb, int64_t dv, int64_t a, int64_t b,
                      int64_t off, BitOp op) {
    const bool upward = dst == &src && dv > 0;
    const int64_t i0 = a >> 6, i1 = (b - 1) >> 6;
    if (op == BitOp::kOr && (dst != &src || dv != 0) && i1 - i0 >= 2) {
        // Every destination row differs from its source row: the rows in one call, what does not change
        // along them worked out once (a call a row is most of the cost of a sweep's narrow steps).
        const int64_t q = off >> 6;
        const int r = static_cast<int>(off & 63);
        const uint64_t head = ~uint64_t{0} >> (a & 63);
        const uint64_t tail = ~uint64_t{0} << (63 - ((b - 1) & 63));
        const int64_t count = i1 - i0 - 1;
        const int64_t y_first = upward ? yb - 1 : ya;
        uint64_t* d = dst->Row(y_first) + i0;
        const uint64_t* s = src.Row(y_first - dv) + i0 + q;
        const int64_t dstep = upward ? -dst->words : dst->words, sstep = upward ? -src.words : src.words;
        if (count >= 8 && WideLanes()) OrRowsShiftedWide(d, dstep, s, sstep, yb - ya, count, r, head, tail);
        else OrRowsShiftedBase(d, dstep, s, sstep, yb - ya, count, r, head, tail);
        return;
    }
    const bool wide = WideLanes();
    for (int64_t k = 0; k < yb - ya; ++k) {
        const int64_t y = upward ? yb - 1 - k : ya + k;
        uint64_t* drow = dst->Row(y);
        const uint64_t* srow = src.Row(y - dv);
        if (op == BitOp::kOr && drow != srow) OrRowApart(drow, srow, a, b, off, wide);
        else if (op == BitOp::kOr) RowOp<BitOp::kOr>(drow, srow, a, b, off);
        else RowOp<BitOp::kAndNot>(drow, srow, a, b, off);
    }
}

// The same OR when every destination row and its source row are different memory, over only the
// destination words that read a marked source word (OrRowsMarked), which are also the words it marks
// when `keep_maps`. Rows are visited as CombineRowsWhole does.
void OrRowsMarked(BitPlane* dst, const BitPlane& src, int64_t ya, int64_t yb, int64_t dv, int64_t a, int64_t b,
                  int64_t off, bool keep_maps) {
    const bool upward = dst == &src && dv > 0;
    const int64_t y_first = upward ? yb - 1 : ya;
    MarkedRows job;
    job.d = dst->Row(y_first);
    job.dstep = upward ? -dst->words : dst->words;
    job.dmap = keep_maps ? dst->Map(y_first) : nullptr;
    job.dmap_step = upward ? -dst->map_words : dst->map_words;
    job.s = src.Row(y_first - dv);
    job.sstep = upward ? -src.words : src.words;
    job.smap = src.Map(y_first - dv);
    job.smap_step = upward ? -src.map_words : src.map_words;
    job.smap_words = src.map_words;
    job.rows = yb - ya;
    job.i0 = a >> 6, job.i1 = (b - 1) >> 6;
    job.q = off >> 6;
    job.r = static_cast<int>(off & 63);
    job.head = ~uint64_t{0} >> (a & 63);
    job.tail = ~uint64_t{0} << (63 - ((b - 1) & 63));
    if (WideLanes()) OrRowsMarkedWide(job);
    else OrRowsMarkedBase(job);
}

} // namespace

namespace {

// A shifted combine worked out: destination rows [ya, yb) from source rows dv above, destination bits
// [a, b) from source bits off to the right, over the marked words only (`marked`) or the whole span.
// `keep_maps`: the destination kept its word maps when the combine was worked out, so the marked words it
// writes are marked (a later combine worked out before this one runs may read them).
struct ShiftedPass {
    int64_t ya = 0, yb = 0, dv = 0, a = 0, b = 0, off = 0;
    bool marked = false, keep_maps = false;
    BitOp op = BitOp::kOr;
};

// Works out CombineShifted(dst, src, du, dv, op) and leaves dst's live box and maps as the combine
// leaves them (an OR over the whole span drops the maps); false when it changes nothing. The rows are
// then combined by RunShiftedRows, all at once or in parts.
bool PlanShifted(BitPlane* dst, const BitPlane& src, int64_t du, int64_t dv, BitOp op, ShiftedPass* pass) {
    if (PlaneEmpty(*dst) || PlaneEmpty(src) || LiveEmpty(src)) return false;
    int64_t xa = std::max(dst->x0, src.live_x0 + du), xb = std::min(dst->x0 + dst->width, src.live_x1 + du);
    int64_t ya = std::max(dst->y0, src.live_y0 + dv), yb = std::min(dst->y0 + dst->height, src.live_y1 + dv);
    if (op == BitOp::kAndNot) {
        // Nothing to remove where dst holds nothing.
        xa = std::max(xa, dst->live_x0), xb = std::min(xb, dst->live_x1);
        ya = std::max(ya, dst->live_y0), yb = std::min(yb, dst->live_y1);
    }
    if (xa >= xb || ya >= yb) return false;
    ShiftedPass& p = *pass;
    p.ya = ya, p.yb = yb, p.dv = dv, p.op = op;
    p.a = kPlanePadBits + (xa - dst->x0), p.b = kPlanePadBits + (xb - dst->x0);
    p.off = dst->x0 - du - src.x0; // src bit = dst bit + off
    const int64_t q = p.off >> 6, spill = (p.off & 63) != 0 ? 1 : 0;
    // Along one row in place, or from a source that marks most of its words (or keeps no maps), the
    // whole span costs less; an OR over the whole span leaves the destination without maps.
    p.marked = op == BitOp::kOr && !(dst == &src && dv == 0) && src.mapped &&
               SparseSpan(src, ya - dv, yb - dv, (p.a >> 6) + q, ((p.b - 1) >> 6) + q + spill);
    p.keep_maps = dst->mapped;
    if (op == BitOp::kOr) {
        if (!p.marked) dst->mapped = false;
        if (LiveEmpty(*dst)) {
            dst->live_x0 = xa, dst->live_x1 = xb, dst->live_y0 = ya, dst->live_y1 = yb;
        } else {
            dst->live_x0 = std::min(dst->live_x0, xa), dst->live_x1 = std::max(dst->live_x1, xb);
            dst->live_y0 = std::min(dst->live_y0, ya), dst->live_y1 = std::max(dst->live_y1, yb);
        }
    }
    return true;
}

// The destination rows of a planned combine that lie in [lo, hi).
void RunShiftedRows(BitPlane* dst, const BitPlane& src, const ShiftedPass& p, int64_t lo, int64_t hi) {
    const int64_t ya = std::max(lo, p.ya), yb = std::min(hi, p.yb);
    if (ya >= yb) return;
    if (p.marked) OrRowsMarked(dst, src, ya, yb, p.dv, p.a, p.b, p.off, p.keep_maps);
    else CombineRowsWhole(dst, src, ya, yb, p.dv, p.a, p.b, p.off, p.op);
}

} // namespace

void CombineShifted(BitPlane* dst, const BitPlane& src, int64_t du, int64_t dv, BitOp op) {
    ShiftedPass pass;
    if (PlanShifted(dst, src, du, dv, op, &pass)) RunShiftedRows(dst, src, pass, pass.ya, pass.yb);
}

void OrShiftedStepsInPlace(BitPlane* plane, const PlaneShift* steps, int count) {
    // Every step's rows in bands of kBandRows, each step working a band some rows behind the step before
    // it: step k's row y reads row y - dv_k, which step k - 1 must have finished and step k itself must
    // not have written yet. With dv >= 0 the rows go from the last to the first and step k trails step
    // k - 1 by dv_k rows (at larger y); with dv <= 0 from the first to the last, trailing by -dv_k rows.
    // A row is then combined by every step within a window of the sum of |dv_k| rows, while in cache.
    // Steps whose moves differ in sign go one after another.
    constexpr int64_t kBandRows = 64;
    constexpr int kMaxSteps = 64;
    while (count > kMaxSteps) {
        OrShiftedStepsInPlace(plane, steps, kMaxSteps);
        steps += kMaxSteps, count -= kMaxSteps;
    }
    ShiftedPass passes[kMaxSteps];
    int64_t lag[kMaxSteps];
    bool down = false, up = false;
    for (int k = 0; k < count; ++k) down = down || steps[k].dv > 0, up = up || steps[k].dv < 0;
    if (count <= 1 || (down && up)) {
        for (int k = 0; k < count; ++k) CombineShifted(plane, *plane, steps[k].du, steps[k].dv, BitOp::kOr);
        return;
    }
    int planned = 0;
    int64_t lo = 0, hi = 0, total_lag = 0;
    for (int k = 0; k < count; ++k) {
        ShiftedPass p;
        if (!PlanShifted(plane, *plane, steps[k].du, steps[k].dv, BitOp::kOr, &p)) continue;
        // The first planned step leads; each other one trails the one before it by its own move.
        if (planned > 0) total_lag += p.dv < 0 ? -p.dv : p.dv;
        lo = planned == 0 ? p.ya : std::min(lo, p.ya), hi = planned == 0 ? p.yb : std::max(hi, p.yb);
        passes[planned] = p;
        lag[planned] = total_lag;
        ++planned;
    }
    if (planned == 0) return;
    const int64_t bands = (hi - lo + total_lag + kBandRows - 1) / kBandRows;
    for (int64_t t = 0; t < bands; ++t) {
        for (int k = 0; k < planned; ++k) {
            if (down) {
                const int64_t top = hi - t * kBandRows + lag[k]; // the band is [top - kBandRows, top)
                RunShiftedRows(plane, *plane, passes[k], top - kBandRows, top);
            } else {
                const int64_t first = lo + t * kBandRows - lag[k];
                RunShiftedRows(plane, *plane, passes[k], first, first + kBandRows);
            }
        }
    }
}

void DilateInPlace(BitPlane* plane, int64_t du, int64_t dv, int64_t count) {
    PlaneShift steps[66];
    int n = 0;
    int64_t covered = 1; // the plane holds the copies k = 0 .. covered - 1
    while (covered * 2 <= count) {
        steps[n++] = PlaneShift{covered * du, covered * dv};
        covered *= 2;
    }
    // [0, covered) and [count - covered, count) overlap, since count < 2 * covered.
    if (covered < count) steps[n++] = PlaneShift{(count - covered) * du, (count - covered) * dv};
    OrShiftedStepsInPlace(plane, steps, n);
}

Err DilateAlong(PlanePool* pool, const BitPlane& src, int64_t du, int64_t dv, int64_t count, BitPlane* out) {
    *out = BitPlane{};
    if (PlaneEmpty(src) || LiveEmpty(src) || count < 1) return kErrNone;
    const int64_t ex = (count - 1) * du, ey = (count - 1) * dv;
    if (const Err err = MakeBitPlane(pool, src.live_x0 + std::min<int64_t>(0, ex), src.live_y0 + std::min<int64_t>(0, ey),
                                     src.live_x1 - src.live_x0 + (ex < 0 ? -ex : ex),
                                     src.live_y1 - src.live_y0 + (ey < 0 ? -ey : ey), out);
        err != kErrNone)
        return err;
    CombineShifted(out, src, 0, 0, BitOp::kOr);
    DilateInPlace(out, du, dv, count);
    return kErrNone;
}

void MarkPlaneWords(BitPlane* p, int64_t y, int64_t first, int64_t end) { MapSetRange(p->Map(y), first, end); }

Err PlaneFromMask(PlanePool* pool, const MaskSurface& mask, BitPlane* out) {
    *out = BitPlane{};
    if (mask.bits == nullptr || DirtyEmpty(mask)) return kErrNone;
    const int64_t left = std::max(mask.dirty_left, 0), right = std::min(mask.dirty_right, mask.width);
    const int64_t top = std::max(mask.dirty_top, 0), bottom = std::min(mask.dirty_bottom, mask.height);
    if (left >= right || top >= bottom) return kErrNone;
    // The window starts on a 64-pixel boundary of the mask, so every plane word is eight whole mask
    // bytes; outside the dirty box the mask holds nothing, so the extra columns come in empty.
    const int64_t x0 = left & ~int64_t{63};
    if (const Err err = MakeBitPlane(pool, x0, top, right - x0, bottom - top, out); err != kErrNone) return err;
    BitPlane& p = *out;
    const int64_t nw = (right - x0 + 63) / 64;
    const uint64_t last = ~uint64_t{0} << (63 - ((right - x0 - 1) & 63)); // pixels left of `right`
    const int64_t b0 = x0 >> 3;
    // Words wholly inside the mask row, then the last one that may run past it.
    const int64_t full = std::clamp<int64_t>((mask.row_bytes - b0) / 8, 0, nw);
    for (int64_t y = top; y < bottom; ++y) {
        const uint8_t* m = MaskRow(mask, static_cast<int32_t>(y)) + b0;
        uint64_t* row = p.Row(y) + kPlanePadWords;
        for (int64_t k = 0; k < full; ++k) row[k] = LoadBig64(m + 8 * k);
        for (int64_t k = full; k < nw; ++k) row[k] = LoadMaskWord(m, 8 * k, mask.row_bytes - b0);
        row[nw - 1] &= last;
        uint64_t* map = p.Map(y);
        for (int64_t k = 0; k < nw; ++k)
            if (row[k] != 0) MapSet(map, kPlanePadWords + k);
    }
    p.live_x0 = left, p.live_x1 = right, p.live_y0 = top, p.live_y1 = bottom;
    return kErrNone;
}

namespace {

// Asks for bytes [b0, b1) of a row, one cache line at a time.
inline void AskForBytes(const uint8_t* row, int64_t b0, int64_t b1) {
    for (int64_t b = b0; b < b1; b += 64) __builtin_prefetch(row + b);
}

// Asks for the marked words among words [j0, j1) of a plane row, one request a cache line.
void AskForMarkedWords(const uint64_t* row, const uint64_t* map, int64_t j0, int64_t j1) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(row);
    int64_t from = j0, a = 0, b = 0;
    while (from < j1 && NextRun(map, (j1 + 63) >> 6, from, &a, &b)) {
        const int64_t end = std::min(b, j1);
        // One request at the run's first word, then one at the first word of every later line it covers.
        for (int64_t j = a; j < end;) {
            __builtin_prefetch(row + j);
            j = static_cast<int64_t>((((base + 8 * static_cast<uintptr_t>(j)) | 63) + 1 - base) / 8);
        }
        from = b;
    }
}

// How many rows ahead a plane's rows combined into a mask, and the mask's rows, are asked for: each
// row's words are short runs a whole row apart, which the processor does not foresee.
constexpr int64_t kIntoAheadRows = 4;

// Forgets the owed box of a mask whose owed rows have all been cleared.
void OwedSettled(MaskSurface* mask) {
    mask->owed_top = mask->owed_bottom = 0;
    mask->owed_b0 = mask->owed_b1 = 0;
}

// CombineIntoMask; with `settle`, the mask's owed rows are cleared as they come, each just before it is
// written (while it is in cache), the rest before and after, and the mask then owes nothing. When it
// returns without writing, nothing is settled (the owed box is left as it was).
void CombineIntoMaskRows(MaskSurface* mask, const BitPlane& plane, int64_t du, int64_t dv, BitOp op, bool settle) {
    if (mask->bits == nullptr || PlaneEmpty(plane) || LiveEmpty(plane) || mask->width <= 0 || mask->height <= 0)
        return;
    int64_t xa = std::max<int64_t>(0, plane.live_x0 + du), xb = std::min<int64_t>(mask->width, plane.live_x1 + du);
    int64_t ya = std::max<int64_t>(0, plane.live_y0 + dv), yb = std::min<int64_t>(mask->height, plane.live_y1 + dv);
    if (op == BitOp::kAndNot) {
        if (DirtyEmpty(*mask)) return;
        xa = std::max<int64_t>(xa, mask->dirty_left), xb = std::min<int64_t>(xb, mask->dirty_right);
        ya = std::max<int64_t>(ya, mask->dirty_top), yb = std::min<int64_t>(yb, mask->dirty_bottom);
    }
    if (xa >= xb || ya >= yb) return;
    // Mask pixel x is bit x + off of the plane row; the mask is written in eight-byte chunks from the
    // byte holding xa, the first and last chunks masked to [xa, xb). When the plane's words fall on
    // whole bytes of the mask, the chunks start up to 63 pixels earlier, on a plane word.
    const int64_t off = kPlanePadBits - du - plane.x0;
    const int64_t n = mask->row_bytes;
    int64_t c0 = xa & ~int64_t{7};
    if ((off & 7) == 0 && xa - ((xa + off) & 63) >= 0) c0 = xa - ((xa + off) & 63);
    const int64_t chunks = (xb - c0 + 63) / 64;
    const uint64_t head = ~uint64_t{0} >> (xa - c0);
    const int64_t last_c = c0 + 64 * (chunks - 1);
    const uint64_t tail = xb - last_c >= 64 ? ~uint64_t{0} : ~(~uint64_t{0} >> (xb - last_c));
    const int64_t pos0 = c0 + off;
    const int64_t w0 = pos0 >> 6;
    const int r = static_cast<int>(pos0 & 63);
    // Chunks 1 .. inner - 1 are unmasked and lie wholly inside the row.
    const int64_t inner = std::max<int64_t>(1, std::min<int64_t>(chunks - 1, (n - (c0 >> 3)) / 8));
    settle = settle && Owes(*mask);
    if (settle) SettleMaskRows(mask, 0, ya);
    // The bytes a row writes of the mask, and the plane words it reads (whole rows of words).
    const int64_t mb0 = std::clamp<int64_t>(c0 >> 3, 0, n), mb1 = std::clamp<int64_t>((c0 >> 3) + 8 * chunks, 0, n);
    const int64_t pw0 = std::clamp<int64_t>(w0, 0, plane.words);
    const int64_t pw1 = std::clamp<int64_t>(w0 + chunks + 1, 0, plane.words);
    for (int64_t y = ya; y < yb; ++y) {
        // A few rows down: the mask's row (its owed bytes where it owes them: they are cleared whole) and
        // the plane's words that row reads (only the marked ones of a plane that keeps its maps).
        if (const int64_t ahead = y + kIntoAheadRows; ahead < yb) {
            const uint8_t* ma = MaskRow(*mask, static_cast<int32_t>(ahead));
            const bool owed = settle && ahead >= mask->owed_top && ahead < mask->owed_bottom;
            if (owed) AskForBytes(ma, mask->owed_b0, mask->owed_b1);
            else AskForBytes(ma, mb0, mb1);
            const uint64_t* pa = plane.Row(ahead - dv);
            if (plane.mapped) AskForMarkedWords(pa, plane.Map(ahead - dv), pw0, pw1);
            else AskForBytes(reinterpret_cast<const uint8_t*>(pa), 8 * pw0, 8 * pw1);
        }
        if (settle) SettleMaskRows(mask, y, y + 1);
        uint8_t* m = MaskRow(*mask, static_cast<int32_t>(y)) + (c0 >> 3);
        const uint64_t* s = plane.Row(y - dv) + w0;
        auto edge = [&](int64_t k, uint64_t keep) {
            const uint64_t v = BitsAt(s, 64 * k + r) & keep;
            const uint64_t d = LoadMaskWord(m, 8 * k, n - (c0 >> 3));
            StoreMaskWord(m, 8 * k, n - (c0 >> 3), op == BitOp::kOr ? (d | v) : (d & ~v));
        };
        edge(0, chunks == 1 ? head & tail : head);
        // Chunks [k_lo, k_hi) of the middle.
        auto middle = [&](int64_t k_lo, int64_t k_hi) {
            if (op == BitOp::kOr) {
                if (r == 0) {
                    for (int64_t k = k_lo; k < k_hi; ++k) StoreBig64(m + 8 * k, LoadBig64(m + 8 * k) | s[k]);
                } else {
                    for (int64_t k = k_lo; k < k_hi; ++k)
                        StoreBig64(m + 8 * k, LoadBig64(m + 8 * k) | (s[k] << r) | (s[k + 1] >> (64 - r)));
                }
            } else {
                for (int64_t k = k_lo; k < k_hi; ++k)
                    StoreBig64(m + 8 * k, LoadBig64(m + 8 * k) & ~BitsAt(s, 64 * k + r));
            }
        };
        if (!plane.mapped) {
            middle(1, inner);
        } else {
            // Chunk k reads plane words w0 + k and w0 + k + 1: only the chunks over runs of marked words
            // can change the mask.
            const uint64_t* map = plane.Map(y - dv);
            const int64_t spill = r != 0 ? 1 : 0;
            int64_t from = w0 + 1, sa = 0, sb = 0, pa = 0, pb = 0;
            bool pending = false;
            while (NextRun(map, plane.map_words, from, &sa, &sb)) {
                const int64_t ka = std::max<int64_t>(1, sa - w0 - spill), kb = std::min(inner, sb - w0);
                if (ka >= inner) break;
                from = sb;
                if (ka >= kb) continue;
                if (pending && ka <= pb + kGapWords) {
                    pb = std::max(pb, kb);
                    continue;
                }
                if (pending) middle(pa, pb);
                pa = ka, pb = kb, pending = true;
            }
            if (pending) middle(pa, pb);
        }
        for (int64_t k = inner; k < chunks - 1; ++k) edge(k, ~uint64_t{0});
        if (chunks > 1) edge(chunks - 1, tail);
    }
    if (settle) {
        SettleMaskRows(mask, yb, mask->height);
        OwedSettled(mask);
    }
    if (op == BitOp::kOr)
        MarkDirty(mask, static_cast<int32_t>(xa), static_cast<int32_t>(ya), static_cast<int32_t>(xb),
                  static_cast<int32_t>(yb));
}

} // namespace

void CombineIntoMask(MaskSurface* mask, const BitPlane& plane, int64_t du, int64_t dv, BitOp op) {
    CombineIntoMaskRows(mask, plane, du, dv, op, false);
}

void SettleMaskWithPlane(MaskSurface* mask, const BitPlane& plane) {
    if (mask->bits == nullptr) return;
    const bool live = !PlaneEmpty(plane) && !LiveEmpty(plane) && mask->width > 0 && mask->height > 0;
    const int64_t xa = live ? std::max<int64_t>(0, plane.live_x0) : 0;
    const int64_t xb = live ? std::min<int64_t>(mask->width, plane.live_x1) : 0;
    const int64_t ya = live ? std::max<int64_t>(0, plane.live_y0) : 0;
    const int64_t yb = live ? std::min<int64_t>(mask->height, plane.live_y1) : 0;
    // The chunks of eight bytes from the 64-pixel word holding xa; the first and the last are masked to
    // [xa, xb), and the owed bytes left and right of them cleared.
    const int64_t n = mask->row_bytes;
    const int64_t c0 = xa & ~int64_t{63};
    const int64_t b0 = c0 >> 3;
    if (!Owes(*mask) || !DirtyEmpty(*mask) || xa >= xb || ya >= yb || ya < mask->owed_top ||
        yb > mask->owed_bottom || b0 < mask->owed_b0 || ((xb + 7) >> 3) > mask->owed_b1) {
        CombineIntoMaskRows(mask, plane, 0, 0, BitOp::kOr, true);
        SettleMask(mask); // whatever it left owed
        return;
    }
    const int64_t chunks = (xb - c0 + 63) / 64;
    const int64_t b1 = std::min(n, b0 + 8 * chunks); // bytes [b0, b1) are written from the plane
    const uint64_t head = ~uint64_t{0} >> (xa - c0);
    const int64_t last_c = c0 + 64 * (chunks - 1);
    const uint64_t tail = xb - last_c >= 64 ? ~uint64_t{0} : ~(~uint64_t{0} >> (xb - last_c));
    // Mask pixel x is bit x + kPlanePadBits - plane.x0 of the plane row (at least 1 for x >= c0).
    const int64_t pos0 = c0 + kPlanePadBits - plane.x0;
    const int64_t w0 = pos0 >> 6;
    const int r = static_cast<int>(pos0 & 63);
    // Chunks 0 .. whole - 1 lie wholly inside the row.
    const int64_t whole = std::min(chunks, (n - b0) / 8);
    for (int32_t y = mask->owed_top; y < mask->owed_bottom; ++y) {
        uint8_t* row = MaskRow(*mask, y);
        if (y < ya || y >= yb) {
            std::memset(row + mask->owed_b0, 0, static_cast<size_t>(mask->owed_b1 - mask->owed_b0));
            continue;
        }
        std::memset(row + mask->owed_b0, 0, static_cast<size_t>(b0 - mask->owed_b0));
        if (b1 < mask->owed_b1) std::memset(row + b1, 0, static_cast<size_t>(mask->owed_b1 - b1));
        const uint64_t* s = plane.Row(y) + w0;
        uint8_t* m = row + b0;
        auto chunk = [&](int64_t k) {
            uint64_t v = BitsAt(s, 64 * k + r);
            if (k == 0) v &= head;
            if (k == chunks - 1) v &= tail;
            return v;
        };
        const int64_t mid_end = std::min(whole, chunks - 1);
        // Chunks [ka, kb) from the plane.
        auto put = [&](int64_t ka, int64_t kb) {
            if (ka == 0) StoreMaskWord(m, 0, n - b0, chunk(0));
            const int64_t k1 = std::max<int64_t>(1, ka), k2 = std::min(mid_end, kb);
            if (r == 0) {
                if (k2 > k1) StoreWordsBig(m + 8 * k1, s + k1, k2 - k1);
            } else {
                for (int64_t k = k1; k < k2; ++k) StoreBig64(m + 8 * k, (s[k] << r) | (s[k + 1] >> (64 - r)));
            }
            for (int64_t k = std::max({int64_t{1}, mid_end, ka}); k < kb; ++k) StoreMaskWord(m, 8 * k, n - b0, chunk(k));
        };
        if (!plane.mapped) {
            put(0, chunks);
            continue;
        }
        // A plane that keeps its word maps: chunk k reads plane words w0 + k and, when r > 0, w0 + k + 1, so
        // only the chunks over runs of marked words take the plane's bits, and the others are zero bytes:
        // the mask is not read, no byte is written twice, and the plane's unmarked words are not read.
        // A few rows down, the mask row and the plane's marked words are asked for.
        if (const int64_t ahead = y + kIntoAheadRows; ahead < yb) {
            AskForBytes(MaskRow(*mask, static_cast<int32_t>(ahead)), mask->owed_b0, mask->owed_b1);
            AskForMarkedWords(plane.Row(ahead), plane.Map(ahead), w0, std::min(plane.words, w0 + chunks + 1));
        }
        auto zero = [&](int64_t ka, int64_t kb) {
            const int64_t za = 8 * ka, zb = std::min(b1 - b0, 8 * kb);
            if (za < zb) std::memset(m + za, 0, static_cast<size_t>(zb - za));
        };
        const uint64_t* map = plane.Map(y);
        const int64_t spill = r != 0 ? 1 : 0;
        int64_t done = 0, from = w0, sa = 0, sb = 0;
        while (done < chunks && NextRun(map, plane.map_words, from, &sa, &sb)) {
            const int64_t ka = std::max(done, sa - w0 - spill), kb = std::min(chunks, sb - w0);
            from = sb;
            if (ka >= chunks) break;
            if (ka >= kb) continue;
            zero(done, ka);
            put(ka, kb);
            done = kb;
        }
        zero(done, chunks);
    }
    OwedSettled(mask);
    MarkDirty(mask, static_cast<int32_t>(xa), static_cast<int32_t>(ya), static_cast<int32_t>(xb), static_cast<int32_t>(yb));
}

void CombineMaskIntoPlane(BitPlane* plane, const MaskSurface& mask, int64_t du, int64_t dv) {
    if (PlaneEmpty(*plane) || mask.bits == nullptr || DirtyEmpty(mask)) return;
    const int64_t left = std::max(mask.dirty_left, 0), right = std::min(mask.dirty_right, mask.width);
    const int64_t top = std::max(mask.dirty_top, 0), bottom = std::min(mask.dirty_bottom, mask.height);
    const int64_t xa = std::max(plane->x0, left + du), xb = std::min(plane->x0 + plane->width, right + du);
    const int64_t ya = std::max(plane->y0, top + dv), yb = std::min(plane->y0 + plane->height, bottom + dv);
    if (xa >= xb || ya >= yb) return;
    const int64_t a = kPlanePadBits + (xa - plane->x0), b = kPlanePadBits + (xb - plane->x0);
    const int64_t i0 = a >> 6, i1 = (b - 1) >> 6;
    const uint64_t head = ~uint64_t{0} >> (a & 63);
    const uint64_t tail = ~uint64_t{0} << (63 - ((b - 1) & 63));
    // Plane word i starts at mask pixel x0 + 64 i - kPlanePadBits - du.
    const int64_t base = plane->x0 - kPlanePadBits - du;
    const int64_t xs = base + 64 * i0, count = i1 - i0 + 1;
    const int r = static_cast<int>(xs & 7);
    // The first and the last word are masked, and words reaching past the row are read byte by byte;
    // the words between are two loads each, and empty ones are skipped.
    const InsideWords inside = InsideWordsOf(xs, mask.row_bytes, count);
    const int64_t k_mid = std::max<int64_t>(1, inside.lo), k_end = std::min(inside.hi, count - 1);
    const bool wide = WideLanes();
    for (int64_t y = ya; y < yb; ++y) {
        uint64_t* row = plane->Row(y) + i0;
        uint64_t* map = plane->Map(y);
        const uint8_t* m = MaskRow(mask, static_cast<int32_t>(y - dv));
        auto slow = [&](int64_t k) {
            uint64_t v = MaskBitsAt(m, mask.row_bytes, xs + 64 * k);
            if (k == 0) v &= head;
            if (k == count - 1) v &= tail;
            if (v != 0) {
                row[k] |= v;
                MapSet(map, i0 + k);
            }
        };
        int64_t k = 0;
        for (; k < count && k < k_mid; ++k) slow(k);
        // Most words of an outline's rows are empty: two loads tell. In long rows a run of four empty words
        // or more is passed over by their bytes alone (in short ones the search costs more than it saves).
        const uint8_t* p = m + (xs >> 3) + 8 * k;
        if (k_end - k < 64) {
            for (; k < k_end; ++k, p += 8) {
                uint64_t raw;
                std::memcpy(&raw, p, 8);
                if ((raw | p[8]) == 0) continue;
                const uint64_t v = MaskWordInside(p, r);
                if (v != 0) {
                    row[k] |= v;
                    MapSet(map, i0 + k);
                }
            }
        } else {
            const uint8_t* words = p - 8 * k;
            auto empty = [&](int64_t j) {
                uint64_t raw;
                std::memcpy(&raw, words + 8 * j, 8);
                return (raw | words[8 * j + 8]) == 0;
            };
            for (int64_t j = k; j < k_end; ++j) {
                if (empty(j)) {
                    if (j + 4 < k_end && empty(j + 1) && empty(j + 2) && empty(j + 3)) {
                        const int64_t next =
                            wide ? NextMaskWordWide(words, j + 4, k_end) : NextMaskWordBase(words, j + 4, k_end);
                        j = next - 1; // the loop's step lands on the next word with bits
                    }
                    continue;
                }
                const uint64_t v = MaskWordInside(words + 8 * j, r);
                if (v != 0) {
                    row[j] |= v;
                    MapSet(map, i0 + j);
                }
            }
        }
        k = std::max(k, k_end);
        for (; k < count; ++k) slow(k);
    }
    if (LiveEmpty(*plane)) {
        plane->live_x0 = xa, plane->live_x1 = xb, plane->live_y0 = ya, plane->live_y1 = yb;
    } else {
        plane->live_x0 = std::min(plane->live_x0, xa), plane->live_x1 = std::max(plane->live_x1, xb);
        plane->live_y0 = std::min(plane->live_y0, ya), plane->live_y1 = std::max(plane->live_y1, yb);
    }
}

namespace {

// CombineMaskCopiesIntoPlane, each row's words with bits found ahead_rows (0 or kCopiesAheadRows) rows
// before they are ORed in.
constexpr int64_t kCopiesAheadRows = 4;

void CombineMaskCopiesRows(BitPlane* plane, const MaskSurface& mask, const PlaneShift* shifts, int count,
                           int64_t ahead_rows) {
    if (PlaneEmpty(*plane) || mask.bits == nullptr || DirtyEmpty(mask) || count <= 0) return;
    const int64_t left = std::max(mask.dirty_left, 0), right = std::min(mask.dirty_right, mask.width);
    const int64_t top = std::max(mask.dirty_top, 0), bottom = std::min(mask.dirty_bottom, mask.height);
    if (left >= right || top >= bottom) return;
    // Each shift's box within the plane's window grows the live box, as one CombineMaskIntoPlane would.
    bool any = false;
    for (int i = 0; i < count; ++i) {
        const int64_t du = shifts[i].du, dv = shifts[i].dv;
        const int64_t xa = std::max(plane->x0, left + du), xb = std::min(plane->x0 + plane->width, right + du);
        const int64_t ya = std::max(plane->y0, top + dv), yb = std::min(plane->y0 + plane->height, bottom + dv);
        if (xa >= xb || ya >= yb) continue;
        any = true;
        if (LiveEmpty(*plane)) {
            plane->live_x0 = xa, plane->live_x1 = xb, plane->live_y0 = ya, plane->live_y1 = yb;
        } else {
            plane->live_x0 = std::min(plane->live_x0, xa), plane->live_x1 = std::max(plane->live_x1, xb);
            plane->live_y0 = std::min(plane->live_y0, ya), plane->live_y1 = std::max(plane->live_y1, yb);
        }
    }
    if (!any) return;
    // The mask is read in 64-pixel words from the one holding `left`; word k starts at pixel xs + 64 k.
    // Its 64 bits land at plane bit pos = kPlanePadBits + xs + 64 k + du - x0 of row y + dv, cut to the
    // window's bits [lo, hi): two plane words at most.
    const int64_t xs = left & ~int64_t{63};
    const int64_t words = (right - xs + 63) / 64;
    const int64_t lo = kPlanePadBits, hi = kPlanePadBits + plane->width;
    const int64_t n = mask.row_bytes;
    // Words [0, inside) have all nine bytes from their first in the row (the empty-word search reads them).
    const int64_t inside = std::clamp<int64_t>(n - 9 - (xs >> 3) < 0 ? 0 : (n - 9 - (xs >> 3)) / 8 + 1, 0, words);
    const bool wide = WideLanes();
    // The first and the last word keep only the dirty box's columns.
    const uint64_t head = ~uint64_t{0} >> (left - xs);
    const int64_t tail_bits = right - xs - 64 * (words - 1); // 1 .. 64
    const uint64_t tail = tail_bits == 64 ? ~uint64_t{0} : ~(~uint64_t{0} >> tail_bits);
    // Per shift: mask word k lands at plane bit pos0 + 64 k, words [in0, in1) wholly inside the window.
    struct Target {
        int64_t pos0, in0, in1;
        int r;
        uint64_t* row; // of the current mask row, null when the shift moves it out of the window
        uint64_t* map;
    };
    Target targets[kMaxPlaneShifts];
    count = std::min(count, kMaxPlaneShifts);
    for (int i = 0; i < count; ++i) {
        Target& t = targets[i];
        t.pos0 = lo + xs + shifts[i].du - plane->x0;
        t.r = static_cast<int>(t.pos0 & 63);
        // pos0 + 64 k >= lo and pos0 + 64 k + 64 <= hi.
        t.in0 = t.pos0 >= lo ? 0 : (lo - t.pos0 + 63) / 64;
        t.in1 = hi - t.pos0 < 64 ? 0 : (hi - t.pos0 - 64) / 64 + 1;
    }
    auto put_clipped = [&](const Target& t, int64_t k, uint64_t bits) {
        const int64_t pos = t.pos0 + 64 * k;
        if (pos + 64 <= lo || pos >= hi) return;
        if (pos < lo) bits &= ~uint64_t{0} >> (lo - pos);
        if (pos + 64 > hi) bits &= ~(~uint64_t{0} >> (hi - pos));
        const int64_t w = pos >> 6;
        if ((bits >> t.r) != 0) {
            t.row[w] |= bits >> t.r;
            MapSet(t.map, w);
        }
        if (t.r != 0 && (bits << (64 - t.r)) != 0) {
            t.row[w + 1] |= bits << (64 - t.r);
            MapSet(t.map, w + 1);
        }
    };
    auto put = [&](int64_t k, uint64_t v) {
        if (k == 0) v &= head;
        if (k == words - 1) v &= tail;
        for (int i = 0; i < count; ++i) {
            const Target& t = targets[i];
            if (t.row == nullptr) continue;
            if (k < t.in0 || k >= t.in1) {
                put_clipped(t, k, v);
                continue;
            }
            const int64_t w = (t.pos0 >> 6) + k;
            const uint64_t a = v >> t.r;
            if (a != 0) {
                t.row[w] |= a;
                MapSet(t.map, w);
            }
            if (t.r != 0) {
                const uint64_t b = v << (64 - t.r);
                if (b != 0) {
                    t.row[w + 1] |= b;
                    MapSet(t.map, w + 1);
                }
            }
        }
    };
    const int64_t ab0 = xs >> 3, ab1 = std::min(n, ab0 + 8 * words + 1); // the bytes a row reads
    // With ahead_rows > 0 the search lists a row's words with bits and asks for the plane words they land
    // on, so that those are on their way when the row is ORed in. A row with more words than a list holds
    // is searched again when it is ORed in.
    constexpr int kListWords = 256;
    struct Found {
        int count = 0;
        bool all = false; // the list overflowed: search the row again
        int32_t words[kListWords];
    };
    Found found[kCopiesAheadRows + 1];
    auto search = [&](int64_t y, auto&& each) {
        const uint8_t* m = MaskRow(mask, static_cast<int32_t>(y)) + (xs >> 3);
        auto empty = [&](int64_t j) {
            uint64_t raw;
            std::memcpy(&raw, m + 8 * j, 8);
            return (raw | m[8 * j + 8]) == 0;
        };
        for (int64_t j = 0; j < inside; ++j) {
            if (empty(j)) {
                if (j + 4 < inside && empty(j + 1) && empty(j + 2) && empty(j + 3)) {
                    const int64_t next = wide ? NextMaskWordWide(m, j + 4, inside) : NextMaskWordBase(m, j + 4, inside);
                    j = next - 1; // the loop's step lands on the next word with bits
                }
                continue;
            }
            if (!each(j)) return;
        }
    };
    for (int64_t y = top; y < bottom + ahead_rows; ++y) {
        // The mask row a few rows further down: read whole, a whole row from the last.
        if (const int64_t ahead = y + kIntoAheadRows; ahead < bottom)
            AskForBytes(MaskRow(mask, static_cast<int32_t>(ahead)), ab0, ab1);
        if (y < bottom && ahead_rows > 0) {
            Found& f = found[y % (kCopiesAheadRows + 1)];
            f.count = 0;
            f.all = false;
            uint64_t* rows[kMaxPlaneShifts];
            for (int i = 0; i < count; ++i) {
                const int64_t py = y + shifts[i].dv;
                rows[i] = py >= plane->y0 && py < plane->y0 + plane->height ? plane->Row(py) : nullptr;
            }
            search(y, [&](int64_t j) {
                if (f.count == kListWords) {
                    f.all = true;
                    return false;
                }
                f.words[f.count++] = static_cast<int32_t>(j);
                for (int i = 0; i < count; ++i)
                    if (rows[i] != nullptr && j >= targets[i].in0 && j < targets[i].in1)
                        __builtin_prefetch(rows[i] + (targets[i].pos0 >> 6) + j);
                return true;
            });
        }
        const int64_t yo = y - ahead_rows; // the row ORed in now
        if (yo < top) continue;
        for (int i = 0; i < count; ++i) {
            const int64_t py = yo + shifts[i].dv;
            const bool in = py >= plane->y0 && py < plane->y0 + plane->height;
            targets[i].row = in ? plane->Row(py) : nullptr;
            targets[i].map = in ? plane->Map(py) : nullptr;
        }
        const uint8_t* m = MaskRow(mask, static_cast<int32_t>(yo)) + (xs >> 3);
        const Found& f = found[yo % (kCopiesAheadRows + 1)];
        if (ahead_rows == 0 || f.all) {
            search(yo, [&](int64_t j) {
                const uint64_t v = LoadBig64(m + 8 * j);
                if (v != 0) put(j, v);
                return true;
            });
        } else {
            for (int c = 0; c < f.count; ++c) {
                const int64_t j = f.words[c];
                const uint64_t v = LoadBig64(m + 8 * j);
                if (v != 0) put(j, v);
            }
        }
        for (int64_t j = inside; j < words; ++j) {
            const uint64_t v = LoadMaskWord(m, 8 * j, n - (xs >> 3));
            if (v != 0) put(j, v);
        }
    }
}

} // namespace

void CombineMaskCopiesIntoPlane(BitPlane* plane, const MaskSurface& mask, const PlaneShift* shifts, int count) {
    // A plane larger than the processor's second-level cache was cleared long before, and the words the
    // mask's rows land on are out of cache: they are asked for while the rows are searched, a few rows
    // ahead. A smaller plane stays in cache, and each row is searched and ORed in at once.
    constexpr int64_t kCachedPlaneBytes = int64_t{1} << 20;
    const bool large = plane->words * plane->height * static_cast<int64_t>(sizeof(uint64_t)) > kCachedPlaneBytes;
    CombineMaskCopiesRows(plane, mask, shifts, count, large ? kCopiesAheadRows : 0);
}

void CombineMaskCopiesIntoPlaneAhead(BitPlane* plane, const MaskSurface& mask, const PlaneShift* shifts, int count) {
    CombineMaskCopiesRows(plane, mask, shifts, count, kCopiesAheadRows);
}

namespace {

// What a combine clears of its destination row by row, each row just before it is written: nothing, the
// owed rows whole (`whole`; the mask then owes nothing), or a box of them as SettleMaskPart clears it
// (the owed box kept).
struct RowSettle {
    bool on = false, whole = false;
    int64_t left = 0, top = 0, right = 0, bottom = 0;
};

// How many rows ahead the mask-minus-plane combine asks for the rows it will read and write.
constexpr int64_t kMinusAheadRows = 4;

// Clears the bytes of `part` in rows [y0, y1).
void SettleRowsOf(MaskSurface* mask, const OwedBytes& part, int64_t y0, int64_t y1) {
    for (int64_t y = std::max(y0, part.top); y < std::min(y1, part.bottom); ++y)
        std::memset(MaskRow(*mask, static_cast<int32_t>(y)) + part.b0, 0, static_cast<size_t>(part.b1 - part.b0));
}

// CombineMaskMinusPlane, settling dst as `settle` says; false when it returns without writing (nothing
// settled then).
bool CombineMaskMinusPlaneRows(MaskSurface* dst, const MaskSurface& src, int64_t du, int64_t dv, const BitPlane& cut,
                               RowSettle settle) {
    if (dst->bits == nullptr || src.bits == nullptr || DirtyEmpty(src)) return false;
    const int64_t left = std::max(src.dirty_left, 0), right = std::min(src.dirty_right, src.width);
    const int64_t top = std::max(src.dirty_top, 0), bottom = std::min(src.dirty_bottom, src.height);
    const int64_t xa = std::max<int64_t>(0, left + du), xb = std::min<int64_t>(dst->width, right + du);
    const int64_t ya = std::max<int64_t>(0, top + dv), yb = std::min<int64_t>(dst->height, bottom + dv);
    if (xa >= xb || ya >= yb) return false;
    const int64_t n = dst->row_bytes;
    // Destination word k covers pixels c = cs + 64 k, read from source pixel c - du and cut pixel c. Along
    // a row every word has the same shifts; the first and the last word are masked to [xa, xb) and,
    // with any word reaching past a row or the cut's window, done one by one; the words between take
    // a few loads each, and empty source words are skipped.
    const int64_t cs = xa & ~int64_t{7};
    const int64_t count = (xb - cs + 63) / 64;
    const int r = static_cast<int>((cs - du) & 7);
    const InsideWords inside = InsideWordsOf(cs - du, src.row_bytes, count);
    int64_t k_lo = std::max<int64_t>(1, inside.lo), k_hi = std::min(inside.hi, count - 1);
    // Destination words wholly inside the row: (cs >> 3) + 8 k + 8 <= n.
    const int64_t room = n - 8 - (cs >> 3);
    k_hi = std::min(k_hi, room < 0 ? int64_t{0} : room / 8 + 1);
    // Cut words inside its window: 0 <= pos0 + 64 k < 64 (words - 1), so both words read exist.
    const int64_t pos0 = kPlanePadBits + cs - cut.x0;
    const int rc = static_cast<int>(pos0 & 63);
    const int64_t pos_end = 64 * (cut.words - 1);
    const bool cut_any = !PlaneEmpty(cut);
    if (cut_any) {
        k_lo = std::max(k_lo, pos0 >= 0 ? int64_t{0} : (63 - pos0) / 64);
        k_hi = std::min(k_hi, pos0 >= pos_end ? int64_t{0} : (pos_end - pos0 + 63) / 64);
    }
    settle.on = settle.on && Owes(*dst);
    // The bytes cleared, worked out once.
    const OwedBytes part = !settle.on ? OwedBytes{}
                           : settle.whole ? OwedBytes{dst->owed_top, dst->owed_bottom, dst->owed_b0, dst->owed_b1}
                                          : OwedPart(*dst, settle.left, settle.top, settle.right, settle.bottom);
    SettleRowsOf(dst, part, 0, ya);
    // The bytes a row reads of the source and writes of the destination (whole words, within the rows).
    const int64_t sb0 = std::clamp<int64_t>((cs - du) >> 3, 0, src.row_bytes);
    const int64_t sb1 = std::clamp<int64_t>(((cs - du) >> 3) + 8 * count, 0, src.row_bytes);
    const int64_t db0 = std::clamp<int64_t>(cs >> 3, 0, n), db1 = std::clamp<int64_t>((cs >> 3) + 8 * count, 0, n);
    for (int64_t y = ya; y < yb; ++y) {
        // A few rows down: the source's row, the destination's (cleared whole first where it is owed) and
        // the cut's, each a short run a whole row from the last, which the processor does not foresee.
        if (const int64_t ahead = y + kMinusAheadRows; ahead < yb) {
            AskForBytes(MaskRow(src, static_cast<int32_t>(ahead - dv)), sb0, sb1);
            const uint8_t* da = MaskRow(*dst, static_cast<int32_t>(ahead));
            if (ahead >= part.top && ahead < part.bottom) AskForBytes(da, part.b0, part.b1);
            else AskForBytes(da, db0, db1);
            if (cut_any && ahead >= cut.y0 && ahead < cut.y0 + cut.height) {
                const int64_t w0 = std::clamp<int64_t>(pos0 >> 6, 0, cut.words), w1 = std::clamp<int64_t>((pos0 >> 6) + count + 1, 0, cut.words);
                AskForBytes(reinterpret_cast<const uint8_t*>(cut.Row(ahead)), 8 * w0, 8 * w1);
            }
        }
        SettleRowsOf(dst, part, y, y + 1);
        uint8_t* d = MaskRow(*dst, static_cast<int32_t>(y));
        const uint8_t* s = MaskRow(src, static_cast<int32_t>(y - dv));
        auto slow = [&](int64_t k) {
            const int64_t c = cs + 64 * k;
            uint64_t v = MaskBitsAt(s, src.row_bytes, c - du) & ~PlaneBitsAt(cut, c, y);
            if (c < xa) v &= ~uint64_t{0} >> (xa - c);
            if (xb < c + 64) v &= ~(~uint64_t{0} >> (xb - c));
            StoreMaskWord(d, c >> 3, n, LoadMaskWord(d, c >> 3, n) | v);
        };
        int64_t k = 0;
        for (; k < count && k < k_lo; ++k) slow(k);
        const uint64_t* cut_row = cut_any && y >= cut.y0 && y < cut.y0 + cut.height ? cut.Row(y) : nullptr;
        const uint8_t* sp = s + ((cs - du) >> 3) + 8 * k;
        uint8_t* dp = d + (cs >> 3) + 8 * k;
        if (k < k_hi) {
            OrMaskMinusCut(dp, sp, r, cut_row != nullptr ? cut_row + ((pos0 + 64 * k) >> 6) : nullptr, rc, k_hi - k);
            k = k_hi;
        }
        for (; k < count; ++k) slow(k);
    }
    SettleRowsOf(dst, part, yb, dst->height);
    if (settle.on && settle.whole) OwedSettled(dst);
    MarkDirty(dst, static_cast<int32_t>(xa), static_cast<int32_t>(ya), static_cast<int32_t>(xb),
              static_cast<int32_t>(yb));
    return true;
}

} // namespace

void CombineMaskMinusPlane(MaskSurface* dst, const MaskSurface& src, int64_t du, int64_t dv, const BitPlane& cut) {
    CombineMaskMinusPlaneRows(dst, src, du, dv, cut, RowSettle{});
}

void SettleMaskMinusPlane(MaskSurface* dst, const MaskSurface& src, int64_t du, int64_t dv, const BitPlane& cut) {
    CombineMaskMinusPlaneRows(dst, src, du, dv, cut, RowSettle{true, true, 0, 0, 0, 0});
    SettleMask(dst); // whatever it left owed
}

void SettlePartMaskMinusPlane(MaskSurface* dst, const MaskSurface& src, int64_t du, int64_t dv, const BitPlane& cut,
                              int64_t left, int64_t top, int64_t right, int64_t bottom) {
    if (!CombineMaskMinusPlaneRows(dst, src, du, dv, cut, RowSettle{true, false, left, top, right, bottom}))
        SettleMaskPart(dst, left, top, right, bottom);
}

void CopyMask(MaskSurface* dst, const MaskSurface& src) {
    ClearMask(dst);
    if (dst->bits == nullptr || src.bits == nullptr || DirtyEmpty(src)) return;
    const int64_t top = std::max(src.dirty_top, 0), bottom = std::min(src.dirty_bottom, src.height);
    const int64_t b0 = std::max(src.dirty_left, 0) >> 3;
    const int64_t b1 = std::min<int64_t>((static_cast<int64_t>(src.dirty_right) + 7) >> 3, src.row_bytes);
    if (top >= bottom || b0 >= b1) return;
    for (int64_t y = top; y < bottom; ++y)
        std::memcpy(MaskRow(*dst, static_cast<int32_t>(y)) + b0, MaskRow(src, static_cast<int32_t>(y)) + b0,
                    static_cast<size_t>(b1 - b0));
    dst->dirty_left = src.dirty_left, dst->dirty_right = src.dirty_right;
    dst->dirty_top = src.dirty_top, dst->dirty_bottom = src.dirty_bottom;
}

} // namespace tessel
