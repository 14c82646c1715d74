// Layers: PNG <-> world conversion and the host's area-averaging shrink.
#include "scene/layers.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "scene/deep_rows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessel::scene {

namespace {

// Channels of a pixel as integers, in the order alpha, red, green, blue.
struct Channels {
    int64_t c[4];
};

Channels Read(const host::World& w, int32_t x, int32_t y) {
    if (w.deep()) {
        const PF_Pixel16 p = w.Get16(x, y);
        return {{p.alpha, p.red, p.green, p.blue}};
    }
    const PF_Pixel8 p = w.Get8(x, y);
    return {{p.alpha, p.red, p.green, p.blue}};
}

void Write(host::World& w, int32_t x, int32_t y, const Channels& ch) {
    if (w.deep()) {
        w.Set16(x, y, PF_Pixel16{uint16_t(ch.c[0]), uint16_t(ch.c[1]), uint16_t(ch.c[2]), uint16_t(ch.c[3])});
    } else {
        w.Set8(x, y, PF_Pixel8{uint8_t(ch.c[0]), uint8_t(ch.c[1]), uint8_t(ch.c[2]), uint8_t(ch.c[3])});
    }
}

int64_t DivRound(int64_t num, int64_t den) {
    return (num + den / 2) / den;
}

// Overlap weights along one axis: for output pixel i, the source pixels it touches and the length
// each shares with it, in units of 1/num source pixels (so all weights are whole numbers).
struct Span {
    int32_t first = 0;
    std::vector<int64_t> weights;
};

std::vector<Span> AxisSpans(int32_t src_size, int32_t num, int32_t den) {
    const int32_t out_size = DownsampledSize(src_size, num, den);
    std::vector<Span> spans(static_cast<size_t>(out_size));
    const int64_t limit = int64_t{src_size} * num; // the source's end in units of 1/num
    for (int32_t i = 0; i < out_size; ++i) {
        // Output pixel i covers [i * den, (i + 1) * den) in units of 1/num source pixels.
        const int64_t lo = int64_t{i} * den;
        const int64_t hi = std::min<int64_t>((int64_t{i} + 1) * den, limit);
        Span& span = spans[static_cast<size_t>(i)];
        span.first = static_cast<int32_t>(lo / num);
        for (int64_t s = span.first; s * num < hi; ++s) {
            const int64_t a = std::max<int64_t>(lo, s * num);
            const int64_t b = std::min<int64_t>(hi, (s + 1) * num);
            span.weights.push_back(b - a);
        }
    }
    return spans;
}

} // namespace

host::World WorldFromPng(const PngImage& image, bool deep) {
    host::World world(image.width, image.height, deep);
    if (deep && image.bit_depth == 16) { // the image's channels are in the machine's byte order
        for (int32_t y = 0; y < image.height; ++y) {
            uint8_t* row = static_cast<uint8_t*>(world.pf.data) + size_t(y) * size_t(world.pf.rowbytes);
            const uint16_t* in = image.rgba.data() + size_t(y) * size_t(image.width) * 4;
            Rgba16RowToDeep(reinterpret_cast<const uint8_t*>(in), row, size_t(image.width), std::endian::native);
        }
        return world;
    }
    size_t k = 0;
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x, k += 4) {
            const uint16_t* v = &image.rgba[k];
            if (deep) {
                PF_Pixel16 p{};
                if (image.bit_depth == 16) {
                    p = {ToHostChannel16(v[3]), ToHostChannel16(v[0]), ToHostChannel16(v[1]), ToHostChannel16(v[2])};
                } else {
                    p = {Widen8To16(uint8_t(v[3])), Widen8To16(uint8_t(v[0])), Widen8To16(uint8_t(v[1])),
                         Widen8To16(uint8_t(v[2]))};
                }
                world.Set16(x, y, p);
            } else {
                PF_Pixel8 p{};
                if (image.bit_depth == 16) {
                    p = {Narrow16PngTo8(v[3]), Narrow16PngTo8(v[0]), Narrow16PngTo8(v[1]), Narrow16PngTo8(v[2])};
                } else {
                    p = {uint8_t(v[3]), uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2])};
                }
                world.Set8(x, y, p);
            }
        }
    }
    return world;
}

PngImage PngFromWorld(const host::World& world) {
    PngImage image;
    PngFromWorld(world, image);
    return image;
}

void PngFromWorld(const host::World& world, PngImage& image) {
    image.width = world.width();
    image.height = world.height();
    image.bit_depth = world.deep() ? 16 : 8;
    image.rgba.resize(size_t(image.width) * size_t(image.height) * 4);
    uint16_t* o = image.rgba.data();
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(world.pf.data) + size_t(y) * size_t(world.pf.rowbytes);
        if (world.deep()) { // the image's channels in the machine's byte order
            DeepRowToRgba16(row, reinterpret_cast<uint8_t*>(o), size_t(image.width), std::endian::native);
            o += size_t(image.width) * 4;
            continue;
        }
        for (int32_t x = 0; x < image.width; ++x, o += 4) {
            PF_Pixel8 p;
            std::memcpy(&p, row + size_t(x) * sizeof p, sizeof p);
            o[0] = p.red;
            o[1] = p.green;
            o[2] = p.blue;
            o[3] = p.alpha;
        }
    }
}

size_t RawFrameBytes(int32_t width, int32_t height, bool deep) {
    return size_t(width) * size_t(height) * (deep ? 8 : 4);
}

// Rows are read and written in place (the host's pixels are ARGB, 8-bit or 16-bit channels); a frame
// of video passes through here once on the way in and once on the way out.
namespace {

// 8-bit pixels between the byte orders R, G, B, A (raw frames) and A, R, G, B (the host's). Read as
// little-endian 32-bit words, the one is the other rotated by a byte, so four pixels move per vector
// of four words, at the speed of a copy; elsewhere the bytes move one by one.
using Words4 = uint32_t __attribute__((vector_size(16)));

void RgbaRowToArgb(const uint8_t* in, uint8_t* out, size_t pixels) {
    size_t x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 4 <= pixels; x += 4) {
            Words4 v;
            std::memcpy(&v, in + x * 4, 16);
            v = (v << 8) | (v >> 24);
            std::memcpy(out + x * 4, &v, 16);
        }
    }
    for (; x < pixels; ++x) {
        const uint8_t* b = in + x * 4;
        uint8_t* o = out + x * 4;
        const uint8_t r = b[0], g = b[1], bl = b[2], a = b[3];
        o[0] = a;
        o[1] = r;
        o[2] = g;
        o[3] = bl;
    }
}

void ArgbRowToRgba(const uint8_t* in, uint8_t* out, size_t pixels) {
    size_t x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 4 <= pixels; x += 4) {
            Words4 v;
            std::memcpy(&v, in + x * 4, 16);
            v = (v >> 8) | (v << 24);
            std::memcpy(out + x * 4, &v, 16);
        }
    }
    for (; x < pixels; ++x) {
        const uint8_t* p = in + x * 4;
        uint8_t* o = out + x * 4;
        const uint8_t a = p[0], r = p[1], g = p[2], b = p[3];
        o[0] = r;
        o[1] = g;
        o[2] = b;
        o[3] = a;
    }
}

// ArgbRowToRgba for rows going to a frame-sized buffer that is not read again soon (a raw frame on
// its way to a pipe or file): the stores bypass the cache, so the frame's lines are not first read
// into it only to be overwritten, a third less memory traffic for the pass. Where the destination is
// not 16-byte aligned or the processor lacks the instructions, ordinary stores.
void ArgbRowToRgbaStreamed(const uint8_t* in, uint8_t* out, size_t pixels) {
#if defined(__SSE2__)
    size_t x = 0;
    while (x < pixels && (reinterpret_cast<uintptr_t>(out + x * 4) & 15) != 0) ++x;
    if (x == pixels) {
        ArgbRowToRgba(in, out, pixels);
        return;
    }
    ArgbRowToRgba(in, out, x);
    for (; x + 4 <= pixels; x += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x * 4));
        v = _mm_or_si128(_mm_srli_epi32(v, 8), _mm_slli_epi32(v, 24));
        _mm_stream_si128(reinterpret_cast<__m128i*>(out + x * 4), v);
    }
    ArgbRowToRgba(in + x * 4, out + x * 4, pixels - x);
#else
    ArgbRowToRgba(in, out, pixels);
#endif
}

} // namespace

namespace {

// One of the world's rows as raw bytes; 8-bit rows with stores that bypass the cache when `streamed`.
void RawRow(const host::World& world, int32_t y, uint8_t* out, bool streamed) {
    const uint8_t* row = static_cast<const uint8_t*>(world.pf.data) + size_t(y) * size_t(world.pf.rowbytes);
    const size_t width = size_t(world.width());
    if (!world.deep()) {
        if (streamed) {
            ArgbRowToRgbaStreamed(row, out, width);
        } else {
            ArgbRowToRgba(row, out, width);
        }
        return;
    }
    DeepRowToRgba16(row, out, width, std::endian::little);
}

} // namespace

void RawFromWorld(const host::World& world, RawFrame& out) {
    const size_t bytes = RawFrameBytes(world.width(), world.height(), world.deep());
    if (out.capacity() < bytes) {
        RawFrame().swap(out); // nothing to keep: the old bytes are not copied over
        out.reserve(bytes);
    }
    out.resize(bytes); // every byte is written below
    const size_t row_bytes = RawFrameBytes(world.width(), 1, world.deep());
    for (int32_t y = 0; y < world.height(); ++y) RawRow(world, y, out.data() + size_t(y) * row_bytes, true);
#if defined(__SSE2__)
    _mm_sfence(); // the streamed stores are seen by the thread that writes the frame out
#endif
}

namespace {

// Whether `size` bytes are all zero; stops at the first block holding another.
bool AllZero(const uint8_t* bytes, size_t size) {
    size_t k = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; k + 64 <= size; k += 64) {
        const __m128i* p = reinterpret_cast<const __m128i*>(bytes + k);
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                                         _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) != 0xFFFF) return false;
    }
#endif
    for (; k < size; ++k) {
        if (bytes[k] != 0) return false;
    }
    return true;
}

} // namespace

bool RawRowUnlessZero(const host::World& world, int32_t y, uint8_t* out, bool streamed) {
    const uint8_t* row = static_cast<const uint8_t*>(world.pf.data) + size_t(y) * size_t(world.pf.rowbytes);
    if (AllZero(row, RawFrameBytes(world.width(), 1, world.deep()))) return false;
    RawRow(world, y, out, streamed);
    return true;
}

void FinishStreamedRows() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

void RawRowsFromWorld(const host::World& world, int32_t first_row, int32_t rows, uint8_t* out) {
    const size_t row_bytes = RawFrameBytes(world.width(), 1, world.deep());
    for (int32_t k = 0; k < rows; ++k) RawRow(world, first_row + k, out + size_t(k) * row_bytes, false);
}

PngRows PngRowsOf(const host::World& world) {
    PngRows rows;
    rows.width = world.width();
    rows.height = world.height();
    rows.bit_depth = world.deep() ? 16 : 8;
    rows.fill = [&world](int32_t y, uint8_t* out) {
        const uint8_t* row = static_cast<const uint8_t*>(world.pf.data) + size_t(y) * size_t(world.pf.rowbytes);
        const size_t width = size_t(world.width());
        if (!world.deep()) {
            ArgbRowToRgba(row, out, width);
            return;
        }
        DeepRowToRgba16(row, out, width, std::endian::big);
    };
    return rows;
}

void RawIntoWorld(const uint8_t* bytes, int32_t width, int32_t height, bool deep, host::World& world) {
    world.Shape(width, height, deep, false);
    const uint8_t* b = bytes;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = static_cast<uint8_t*>(world.pf.data) + size_t(y) * size_t(world.pf.rowbytes);
        if (deep) {
            Rgba16RowToDeep(b, row, size_t(width), std::endian::little);
            b += size_t(width) * 8;
        } else {
            RgbaRowToArgb(b, row, size_t(width));
            b += size_t(width) * 4;
        }
    }
}

host::World SolidWorld(int32_t width, int32_t height, std::array<uint8_t, 4> rgba, bool deep) {
    host::World world(width, height, deep);
    if (rgba == std::array<uint8_t, 4>{0, 0, 0, 0}) return world; // made transparent black already
    if (deep) {
        world.Fill16(PF_Pixel16{Widen8To16(rgba[3]), Widen8To16(rgba[0]), Widen8To16(rgba[1]), Widen8To16(rgba[2])});
    } else {
        world.Fill8(PF_Pixel8{rgba[3], rgba[0], rgba[1], rgba[2]});
    }
    return world;
}

int32_t DownsampledSize(int32_t size, int32_t num, int32_t den) {
    return static_cast<int32_t>((int64_t{size} * num + den - 1) / den);
}

host::World ShrinkByArea(host::World world, int32_t num_x, int32_t den_x, int32_t num_y, int32_t den_y) {
    if (num_x == den_x && num_y == den_y) {
        return world;
    }
    const std::vector<Span> xs = AxisSpans(world.width(), num_x, den_x);
    const std::vector<Span> ys = AxisSpans(world.height(), num_y, den_y);
    host::World out(static_cast<int32_t>(xs.size()), static_cast<int32_t>(ys.size()), world.deep());
    for (size_t j = 0; j < ys.size(); ++j) {
        for (size_t i = 0; i < xs.size(); ++i) {
            int64_t area = 0, alpha = 0, colour[3] = {0, 0, 0};
            for (size_t b = 0; b < ys[j].weights.size(); ++b) {
                const int32_t sy = ys[j].first + static_cast<int32_t>(b);
                for (size_t a = 0; a < xs[i].weights.size(); ++a) {
                    const int32_t sx = xs[i].first + static_cast<int32_t>(a);
                    const int64_t w = xs[i].weights[a] * ys[j].weights[b];
                    const Channels p = Read(world, sx, sy);
                    area += w;
                    alpha += w * p.c[0];
                    for (int c = 0; c < 3; ++c) {
                        colour[c] += w * p.c[0] * p.c[1 + c];
                    }
                }
            }
            Channels result{{DivRound(alpha, area), 0, 0, 0}};
            if (alpha > 0) {
                for (int c = 0; c < 3; ++c) {
                    result.c[1 + c] = DivRound(colour[c], alpha);
                }
            }
            Write(out, static_cast<int32_t>(i), static_cast<int32_t>(j), result);
        }
    }
    return out;
}

void Raw8IntoWorld(const uint8_t* bytes, host::World& world) {
    const size_t row_bytes = size_t(world.width()) * 4;
    for (int32_t y = 0; y < world.height(); ++y) {
        uint8_t* row = static_cast<uint8_t*>(world.pf.data) + size_t(y) * size_t(world.pf.rowbytes);
        RgbaRowToArgb(bytes + size_t(y) * row_bytes, row, size_t(world.width()));
    }
}

void Raw8FromWorld(const host::World& world, uint8_t* out) {
    const size_t row_bytes = size_t(world.width()) * 4;
    for (int32_t y = 0; y < world.height(); ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(world.pf.data) + size_t(y) * size_t(world.pf.rowbytes);
        ArgbRowToRgba(row, out + size_t(y) * row_bytes, size_t(world.width()));
    }
}

} // namespace tessel::scene
