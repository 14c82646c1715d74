// The compositor's coverage counting against the plain per-pixel count, on seeded random planes.
#include "composite/coverage_row.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace tessel {
namespace {

// The covered fraction of output pixel (x, y) in 64ths, its s x s bits counted one by one.
int32_t PlainCoverage(const std::vector<uint8_t>& plane, int64_t R, int32_t s, int32_t x, int32_t y) {
    int32_t n = 0;
    for (int32_t j = 0; j < s; ++j)
        for (int32_t i = 0; i < s; ++i) {
            const int64_t px = int64_t{s} * x + i, py = int64_t{s} * y + j;
            n += (plane[py * R + px / 8] >> (7 - px % 8)) & 1;
        }
    return n * kFullCoverage / (s * s);
}

// A random plane's geometry: s sub-samples a pixel side (8 at high quality, 1 at draft, draft in one
// trial of draft_one_in), W x 1..4 pixels with W up to max_width_px, and R bytes a row, whole 16-bit
// words as the renderer's planes have them.
struct PlaneShape {
    int32_t s, W, H;
    int64_t R;
};
template <typename Uniform> PlaneShape RandomPlaneShape(const Uniform& uniform, int64_t draft_one_in, int64_t max_width_px) {
    const int32_t s = uniform(0, draft_one_in - 1) ? 8 : 1;
    const int32_t W = static_cast<int32_t>(uniform(1, max_width_px)), H = static_cast<int32_t>(uniform(1, 4));
    return PlaneShape{s, W, H, (int64_t{s} * W + 15) / 16 * 2};
}

// Runs of every length from every start, so whole 8-pixel words, tails and unaligned starts all count;
// planes empty, full and sparse, and planes of blocks each empty, full or random (the figure's inside,
// the space around it and its edges side by side); widths that leave padding at the row ends. The
// 256-bit count too where the processor has it (runs of 32 pixels and more).
TEST(CompositeCoverageRow, MatchesPlainCountOnRandomPlanes) {
    std::mt19937 rng(0xc0fe0001u);
    const auto uniform = [&rng](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    for (int32_t trial = 0; trial < 240; ++trial) {
        const PlaneShape shape = RandomPlaneShape(uniform, 2, 40);
        const int32_t s = shape.s, W = shape.W, H = shape.H;
        const int64_t R = shape.R;
        std::vector<uint8_t> plane(static_cast<size_t>(R * s * H));
        const int64_t density = uniform(0, 5); // 0 empty ... 4 full; 5 by blocks
        for (uint8_t& b : plane)
            for (int bit = 0; bit < 8; ++bit)
                if (uniform(1, 4) <= density) b |= static_cast<uint8_t>(1 << bit);
        if (density == 5) {
            // Each s x s block (one byte per mask row at s = 8, one bit at s = 1) empty, full or random.
            for (int32_t y = 0; y < H; ++y)
                for (int32_t x = 0; x < W; ++x) {
                    const int64_t kind = uniform(0, 2);
                    for (int32_t j = 0; j < s; ++j)
                        for (int32_t i = 0; i < s; ++i) {
                            const int64_t px = int64_t{s} * x + i, py = int64_t{s} * y + j;
                            uint8_t& byte = plane[static_cast<size_t>(py * R + px / 8)];
                            const uint8_t bit = static_cast<uint8_t>(0x80 >> (px % 8));
                            const bool set = kind == 2 ? uniform(0, 1) == 1 : kind == 1;
                            byte = static_cast<uint8_t>(set ? byte | bit : byte & ~bit);
                        }
                }
        }
        CoverageMaps maps;
        maps.fill = plane.data();
        maps.row_bytes = R;
        maps.ss_per_px = s;
        maps.width_px = W;
        maps.height_px = H;
        for (int32_t y = 0; y < H; ++y) {
            for (const bool wide : {false, true}) {
                if (wide && !CoverageAvx2Available()) continue;
                CoverageRow row;
                row.wide = wide;
                row.Start(maps, plane.data(), true, y);
                for (int32_t x = 0; x < W; ++x)
                    for (int32_t n = 1; x + n <= W; ++n) {
                        std::vector<uint8_t> cov(static_cast<size_t>(n), 0xEE);
                        const bool any = row.Chunk(x, n, cov.data());
                        bool want_any = false;
                        for (int32_t i = 0; i < n; ++i) {
                            const int32_t want = PlainCoverage(plane, R, s, x + i, y);
                            want_any = want_any || want > 0;
                            ASSERT_EQ(cov[static_cast<size_t>(i)], want)
                                << "trial " << trial << " s " << s << " W " << W << " row " << y << " wide " << wide
                                << " run " << x << "+" << n << " pixel " << x + i;
                        }
                        ASSERT_EQ(any, want_any) << "trial " << trial << " run " << x << "+" << n;
                    }
                // A plane not in use counts nothing.
                CoverageRow unused;
                unused.Start(maps, plane.data(), false, y);
                uint8_t c = 0xEE;
                EXPECT_FALSE(unused.Chunk(0, 1, &c));
            }
        }
    }
}

// The fill and the outline separated as they are counted (minus_role 0: fill AND NOT outline; 1: outline
// AND NOT fill) against the plain count of planes separated bit by bit. Each plane holds random bits inside
// its box and garbage outside it, which no count may read as bits: the boxes overlap, nest, touch or miss
// each other, partly leave the frame's columns or are empty. Runs from every start, long enough for the
// 256-bit count where the processor has it; both supersamplings.
TEST(CompositeCoverageRow, SeparatedWhileCountedMatchesPlanesSeparatedFirst) {
    std::mt19937 rng(0xc0fe0002u);
    const auto uniform = [&rng](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    for (int32_t trial = 0; trial < 120; ++trial) {
        const PlaneShape shape = RandomPlaneShape(uniform, 3, 90);
        const int32_t s = shape.s, W = shape.W, H = shape.H;
        const int64_t R = shape.R;
        const size_t bytes = static_cast<size_t>(R * s * H);
        std::vector<uint8_t> planes[2] = {std::vector<uint8_t>(bytes), std::vector<uint8_t>(bytes)};
        std::vector<uint8_t> valid[2] = {std::vector<uint8_t>(bytes), std::vector<uint8_t>(bytes)};
        CoverageMaps maps;
        maps.row_bytes = R;
        maps.ss_per_px = s;
        maps.width_px = W;
        maps.height_px = H;
        maps.plane_boxes_known = true;
        for (int32_t p = 0; p < 2; ++p) {
            // The whole frame, a wide box, any box, or none.
            CoverageMaps::PlaneBox& box = maps.plane_box[p];
            const int64_t kind = uniform(0, 7);
            box.left = static_cast<int32_t>(kind == 0 ? 0 : kind < 4 ? uniform(0, W / 3) : uniform(0, W - 1));
            box.right = static_cast<int32_t>(kind == 0 ? W : kind < 4 ? uniform(W - W / 3, W) : uniform(box.left + 1, W));
            box.top = static_cast<int32_t>(kind == 0 ? 0 : uniform(0, H - 1));
            box.bottom = static_cast<int32_t>(kind == 0 ? H : kind == 7 ? box.top : uniform(box.top + 1, H));
            const int64_t density = uniform(1, 3); // in fourths; the garbage is half set
            for (int64_t py = 0; py < int64_t{s} * H; ++py)
                for (int64_t px = 0; px < R * 8; ++px) {
                    const bool inside = px < int64_t{s} * box.right && px >= int64_t{s} * box.left &&
                                        py < int64_t{s} * box.bottom && py >= int64_t{s} * box.top;
                    const bool set = inside ? uniform(1, 4) <= density : uniform(0, 1) == 1;
                    const uint8_t bit = static_cast<uint8_t>(0x80 >> (px % 8));
                    if (set) planes[p][static_cast<size_t>(py * R + px / 8)] |= bit;
                    if (set && inside) valid[p][static_cast<size_t>(py * R + px / 8)] |= bit;
                }
        }
        maps.fill = planes[0].data();
        maps.outline = planes[1].data();
        for (const int32_t role : {0, 1}) {
            maps.minus_role = role;
            std::vector<uint8_t> separated = valid[role];
            for (size_t b = 0; b < bytes; ++b) separated[b] = static_cast<uint8_t>(separated[b] & ~valid[1 - role][b]);
            for (int32_t y = 0; y < H; ++y) {
                std::vector<int32_t> want(static_cast<size_t>(W));
                for (int32_t x = 0; x < W; ++x) want[static_cast<size_t>(x)] = PlainCoverage(separated, R, s, x, y);
                for (const bool wide : {false, true}) {
                    if (wide && !CoverageAvx2Available()) continue;
                    CoverageRow row;
                    row.wide = wide;
                    row.Start(maps, planes[role].data(), true, y, role);
                    for (int32_t x = 0; x < W; ++x)
                        for (const int32_t n : {1, 7, 8, 9, 16, 17, 31, 32, 33, 40, 64, 65, W - x}) {
                            if (n < 1 || x + n > W) continue;
                            std::vector<uint8_t> cov(static_cast<size_t>(n), 0xEE);
                            // Nothing covered may leave the coverages unwritten (the compositor then reads none).
                            const bool any = row.Chunk(x, n, cov.data());
                            bool want_any = false;
                            for (int32_t i = 0; i < n; ++i) {
                                want_any = want_any || want[static_cast<size_t>(x + i)] > 0;
                                if (any) {
                                    ASSERT_EQ(cov[static_cast<size_t>(i)], want[static_cast<size_t>(x + i)])
                                        << "trial " << trial << " role " << role << " s " << s << " W " << W << " row "
                                        << y << " wide " << wide << " run " << x << "+" << n << " pixel " << x + i;
                                }
                            }
                            ASSERT_EQ(any, want_any) << "trial " << trial << " role " << role << " run " << x << "+" << n;
                        }
                }
            }
        }
    }
}

} // namespace
} // namespace tessel
