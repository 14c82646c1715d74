#include "raster/sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "raster_fixture.h"
#include "render/plans.h"
#include "render/settings.h"

namespace tessel {
namespace {

using testing::OwnedMask;

// ---- literal reference: whole-mask block operations, one or two per step --------------------------

using Grid = std::vector<uint8_t>; // w * h, 1 = set

struct RefMasks {
    int32_t w, h;
    Grid fill, outline, extrusion, cover;
};

void OrShifted(Grid* d, const Grid& s, int32_t w, int32_t h, int64_t u, int64_t v) {
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int64_t sx = x - u, sy = y - v;
            if (sx >= 0 && sy >= 0 && sx < w && sy < h && s[static_cast<size_t>(sy * w + sx)])
                (*d)[static_cast<size_t>(y * w + x)] = 1;
        }
}

int64_t RoundHalfAway(double v) { return v >= 0 ? static_cast<int64_t>(v + 0.5) : static_cast<int64_t>(v - 0.5); }

void ReferenceSweep(RefMasks* m, int64_t dx, int64_t dy, double press, int32_t group, bool under) {
    const int32_t w = m->w, h = m->h;
    if (under)
        for (size_t k = 0; k < m->outline.size(); ++k) m->outline[k] = m->outline[k] && !m->fill[k];
    const int64_t n = std::max(std::llabs(dx), std::llabs(dy));
    const int64_t p = static_cast<int64_t>(static_cast<double>(n) * press);
    const Grid& src = group == 2 ? m->fill : m->outline;
    int64_t pu = 0, pv = 0;
    for (int64_t i = 0; i <= n; ++i) {
        int64_t u, v;
        if (std::llabs(dx) > std::llabs(dy)) {
            u = dx >= 0 ? i : -i;
            v = RoundHalfAway(double(dy) * double(u) / double(dx));
        } else {
            v = dy >= 0 ? i : -i;
            u = RoundHalfAway(double(dx) * double(v) / double(dy));
        }
        const bool x_major = std::llabs(dx) > std::llabs(dy);
        if (x_major ? v != pv : u != pu) OrShifted(&m->extrusion, src, w, h, x_major ? u : pu, x_major ? pv : v);
        OrShifted(&m->extrusion, src, w, h, u, v);
        pu = u, pv = v;
        if (group != 2 && p > 0 && i == p) {
            std::fill(m->cover.begin(), m->cover.end(), 0);
            OrShifted(&m->cover, m->fill, w, h, u, v);
            for (size_t k = 0; k < m->cover.size(); ++k) m->cover[k] = m->cover[k] && !m->extrusion[k];
        }
    }
    if (group != 2 && p > 0) m->fill = m->cover;
}

Grid ToGrid(const OwnedMask& mask) {
    Grid g(static_cast<size_t>(mask.m.width * mask.m.height));
    for (int32_t y = 0; y < mask.m.height; ++y)
        for (int32_t x = 0; x < mask.m.width; ++x) g[static_cast<size_t>(y * mask.m.width + x)] = mask.Get(x, y);
    return g;
}

struct Fixture {
    OwnedMask fill, outline, extrusion, cover;
    MaskSet set;
    Fixture(int32_t w, int32_t h) : fill(w, h), outline(w, h), extrusion(w, h), cover(w, h) { Sync(); }
    void Sync() {
        set.fill = fill.m;
        set.outline = outline.m;
        set.extrusion = extrusion.m;
        set.cover = cover.m;
    }
    void Back() {
        if (set.fill.bits == cover.bits.data()) { // the pressed fill took the cover's buffer
            fill.bits = cover.bits;
            set.fill.bits = fill.bits.data();
        }
        fill.m = set.fill;
        outline.m = set.outline;
        extrusion.m = set.extrusion;
        cover.m = set.cover;
    }
};

RenderSettings Settings(int32_t dx, int32_t dy, double press, int32_t group, bool under) {
    RenderSettings rs;
    rs.extrude_dx_ss = dx;
    rs.extrude_dy_ss = dy;
    rs.extrusion_enabled = true;
    rs.cover_press_fraction = press;
    rs.style_group = static_cast<StyleGroup>(group);
    rs.outline_under_fill = under;
    return rs;
}

// Sweeps the fixture's masks and the literal reference's grids with the same settings.
void SweepBoth(Fixture* f, RefMasks* ref, int32_t dx, int32_t dy, double press, int32_t group, bool under) {
    f->Sync();
    SweepExtrusion(testing::TestArena(), &f->set, SweepPlanOf(Settings(dx, dy, press, group, under)));
    f->Back();
    ReferenceSweep(ref, dx, dy, group == 2 ? 0.0 : press, group, under);
}

// The swept masks equal the reference's, and the fill and extrusion keep their dirty boxes and padding.
void ExpectMasksMatch(Fixture& f, const RefMasks& ref, const std::string& what) {
    EXPECT_EQ(ToGrid(f.extrusion), ref.extrusion) << what;
    EXPECT_EQ(ToGrid(f.fill), ref.fill) << what;
    EXPECT_EQ(ToGrid(f.outline), ref.outline) << what;
    EXPECT_TRUE(f.extrusion.DirtyBoxHolds() && f.fill.DirtyBoxHolds()) << what;
    EXPECT_TRUE(f.extrusion.PaddingClear() && f.fill.PaddingClear()) << what;
}

std::set<std::pair<int, int>> SetPixels(const OwnedMask& m) {
    std::set<std::pair<int, int>> s;
    for (int32_t y = 0; y < m.m.height; ++y)
        for (int32_t x = 0; x < m.m.width; ++x)
            if (m.Get(x, y)) s.insert({x, y});
    return s;
}

// A one-pixel source at (20, 20) shows the offsets swept: the main copies and the corner copies.
TEST(RasterSweep, StepTablesWithCornerCopies) {
    const struct { int32_t dx, dy; std::vector<std::pair<int, int>> offsets; } cases[] = {
        {10, 3, {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {5, 2}, {6, 2}, {7, 2}, {8, 2}, {9, 2},
                 {9, 3}, {10, 3}}},
        {10, -3, {{0, 0}, {1, 0}, {2, 0}, {2, -1}, {3, -1}, {4, -1}, {5, -1}, {5, -2}, {6, -2}, {7, -2}, {8, -2},
                  {9, -2}, {9, -3}, {10, -3}}},
        {-4, 4, {{0, 0}, {0, 1}, {-1, 1}, {-1, 2}, {-2, 2}, {-2, 3}, {-3, 3}, {-3, 4}, {-4, 4}}},
        {0, -5, {{0, 0}, {0, -1}, {0, -2}, {0, -3}, {0, -4}, {0, -5}}},
    };
    for (const auto& c : cases) {
        Fixture f(48, 40);
        f.outline.Set(20, 20);
        f.Sync();
        SweepExtrusion(testing::TestArena(), &f.set, SweepPlanOf(Settings(c.dx, c.dy, 0, 3, false)));
        f.Back();
        std::set<std::pair<int, int>> want;
        for (auto [u, v] : c.offsets) want.insert({20 + u, 20 + v});
        EXPECT_EQ(SetPixels(f.extrusion), want) << c.dx << "," << c.dy;
        EXPECT_TRUE(f.extrusion.DirtyBoxHolds());
    }
}

// The press step p = truncate(n * press): the face (a fill pixel far from the source) lands at the
// main copy of step p; too small a press, or Style "Outline", leaves the fill alone.
TEST(RasterSweep, CoverPressStep) {
    const struct { int32_t dx; double press; int32_t group; int32_t face_x; } cases[] = {
        {9, 0.5, 3, 4},                                 // n = 9: p = 4
        {9, 1.0, 3, 9},                                 // p = n
        {9, 0.1, 3, 0},                                 // 0.9 < 1: no press
        {9, 0.5, 2, 0},                                 // Style "Outline": never pressed
        {100, 29 * 65536 / 65536.0 * 0.01, 3, 28},      // 100 * 0.29 = 28.999...
        {100, 58 * 65536 / 65536.0 * 0.01, 3, 57},
    };
    for (const auto& c : cases) {
        Fixture f(160, 20);
        f.fill.Set(2, 5);
        f.outline.Set(2, 15);
        f.Sync();
        SweepExtrusion(testing::TestArena(), &f.set, SweepPlanOf(Settings(c.dx, 0, c.press, c.group, false)));
        f.Back();
        std::set<std::pair<int, int>> want = {{2 + c.face_x, 5}};
        if (c.group == 2) want = {{2, 5}};
        EXPECT_EQ(SetPixels(f.fill), want) << c.dx << " " << c.press;
    }
}

// The face is cut by every copy up to the press step, the corner copies included.
TEST(RasterSweep, PressCutsTheEarlierCopies) {
    Fixture f(40, 30);
    for (int32_t x = 10; x < 20; ++x)
        for (int32_t y = 10; y < 20; ++y) f.fill.Set(x, y);
    for (int32_t y = 10; y < 20; ++y) f.outline.Set(10, y);
    f.Sync();
    SweepExtrusion(testing::TestArena(), &f.set, SweepPlanOf(Settings(6, 2, 0.5, 3, false))); // n = 6, p = 3, step 3 at (3, 1)
    f.Back();
    // The face moved to (13..22, 11..20), minus the swept edge columns 10..13.
    EXPECT_EQ(f.fill.Row(15, 8, 26), "......#########...");
    EXPECT_EQ(f.fill.Row(10, 8, 26), "..................");
    EXPECT_EQ(f.fill.Row(20, 8, 26), "......#########...");
    EXPECT_EQ(f.fill.bits, f.cover.bits);
}

// The Solid style's one-pixel edge sweeps a closed band: every row of a swept slanted edge is one run.
TEST(RasterSweep, OnePixelEdgeSweepsAClosedBand) {
    Fixture f(64, 64);
    for (int32_t i = 0; i < 30; ++i) f.outline.Set(10 + i / 3, 10 + i); // a steep one-pixel edge
    f.Sync();
    SweepExtrusion(testing::TestArena(), &f.set, SweepPlanOf(Settings(17, 7, 0, 1, false)));
    f.Back();
    for (int32_t y = 10; y < 47; ++y) {
        const std::string row = f.extrusion.Row(y, 0, 64);
        const size_t first = row.find('#'), last = row.rfind('#');
        ASSERT_NE(first, std::string::npos) << y;
        EXPECT_EQ(row.substr(first, last - first + 1).find('.'), std::string::npos) << "row " << y << ": " << row;
    }
}

// The fast sweep against the literal one on seeded random masks, offsets, presses and styles.
TEST(RasterSweep, MatchesLiteralReference) {
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int32_t> off(-70, 70), coin(0, 9), group(1, 3), dims(20, 50);
    for (int32_t trial = 0; trial < 150; ++trial) {
        const int32_t w = dims(rng), h = dims(rng);
        int32_t dx = off(rng), dy = off(rng);
        if (trial % 5 == 0) dy = (trial % 10 == 0 ? dx : -dx) + (trial % 3) - 1; // near diagonals
        if (dx == 0 && dy == 0) dx = 3;
        const int32_t g = group(rng);
        const bool under = coin(rng) < 3;
        const double press = coin(rng) < 5 ? 0.0 : std::uniform_real_distribution<double>(0, 1)(rng);
        Fixture f(w, h);
        RefMasks ref{w, h, Grid(size_t(w * h)), Grid(size_t(w * h)), Grid(size_t(w * h)), Grid(size_t(w * h))};
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                if (coin(rng) == 0) f.fill.Set(x, y), ref.fill[size_t(y * w + x)] = 1;
                if (coin(rng) == 0) f.outline.Set(x, y), ref.outline[size_t(y * w + x)] = 1;
            }
        SweepBoth(&f, &ref, dx, dy, press, g, under);
        ExpectMasksMatch(f, ref,
                         "trial " + std::to_string(trial) + " dx " + std::to_string(dx) + " dy " + std::to_string(dy) +
                             " press " + std::to_string(press) + " group " + std::to_string(g));
    }
}

// Masks several 64-pixel words wide with sparse sources away from the origin: the word-aligned block
// operations, the live boxes and the straight, diagonal and general slopes against the literal sweep.
TEST(RasterSweep, WideMasksMatchLiteralReference) {
    std::mt19937 rng(99);
    std::uniform_int_distribution<int32_t> off(-90, 90), coin(0, 99), group(1, 3), dims(70, 230);
    for (int32_t trial = 0; trial < 60; ++trial) {
        const int32_t w = dims(rng), h = dims(rng) / 2;
        int32_t dx = off(rng), dy = off(rng);
        switch (trial % 4) { // straight and diagonal steps all the way, or a general slope
            case 0: dy = 0; break;
            case 1: dx = 0; break;
            case 2: dy = (trial % 8 == 2) ? dx : -dx; break;
            default: break;
        }
        if (dx == 0 && dy == 0) dx = -7;
        const int32_t g = group(rng);
        const bool under = coin(rng) < 30;
        const double press = coin(rng) < 30 ? 0.0 : std::uniform_real_distribution<double>(0, 1)(rng);
        // Sources in a random sub-box, so the dirty boxes start away from column 0.
        const int32_t bx = coin(rng) * w / 200, by = coin(rng) * h / 200;
        Fixture f(w, h);
        RefMasks ref{w, h, Grid(size_t(w * h)), Grid(size_t(w * h)), Grid(size_t(w * h)), Grid(size_t(w * h))};
        for (int32_t y = by; y < h; ++y)
            for (int32_t x = bx; x < w; ++x) {
                if (coin(rng) < 4) f.fill.Set(x, y), ref.fill[size_t(y * w + x)] = 1;
                if (coin(rng) < 2) f.outline.Set(x, y), ref.outline[size_t(y * w + x)] = 1;
            }
        SweepBoth(&f, &ref, dx, dy, press, g, under);
        const std::string what = "trial " + std::to_string(trial) + " " + std::to_string(w) + "x" + std::to_string(h) +
                                 " dx " + std::to_string(dx) + " dy " + std::to_string(dy) + " press " +
                                 std::to_string(press) + " group " + std::to_string(g);
        EXPECT_EQ(ToGrid(f.extrusion), ref.extrusion) << what;
        EXPECT_EQ(ToGrid(f.fill), ref.fill) << what;
        EXPECT_EQ(ToGrid(f.outline), ref.outline) << what;
        const int64_t n = std::max(std::abs(dx), std::abs(dy));
        if (g != 2 && static_cast<int64_t>(static_cast<double>(n) * press) > 0) {
            EXPECT_EQ(ToGrid(f.cover), ref.fill) << what;
        }
        EXPECT_TRUE(f.extrusion.DirtyBoxHolds() && f.fill.DirtyBoxHolds() && f.cover.DirtyBoxHolds()) << what;
        EXPECT_TRUE(f.extrusion.PaddingClear() && f.fill.PaddingClear() && f.cover.PaddingClear()) << what;
    }
}

// Hollow outlines many words wide (two thin sides with empty words between, as a figure's outline gives)
// swept in every octant and along the axes and diagonals, at distances 1, 2, 3, around powers of two and
// past the mask, with the figure inside the mask and crossing its edges: the planes then go over only
// their marked words, and the masks must be those of the literal sweep.
TEST(RasterSweep, HollowOutlinesMatchLiteralReference) {
    const int32_t w = 2600, h = 28;
    const struct { int32_t dx, dy; } dirs[] = {{1, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 1}, {-1, 3}, {-1, 1}, {-3, 1},
                                               {-1, 0}, {-3, -1}, {-1, -1}, {-1, -3}, {0, -1}, {1, -3}, {1, -1},
                                               {3, -1}};
    const int32_t lengths[] = {1, 2, 3, 15, 16, 17, 33, 64, 65, 129, 700};
    int32_t trial = 0;
    for (const auto& d : dirs) {
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t len = lengths[(3 * trial + k) % 11];
            ++trial;
            const int64_t scale = std::max(std::abs(d.dx), std::abs(d.dy));
            const int32_t dx = static_cast<int32_t>(d.dx * len / scale), dy = static_cast<int32_t>(d.dy * len / scale);
            // A ring whose box sits inside the mask, or reaches past its left, right or bottom edge.
            const int32_t x0 = (trial % 4 == 1) ? -30 : 40 + trial % 23, x1 = (trial % 4 == 2) ? w + 20 : w - 50;
            const int32_t y0 = 2 + trial % 3, y1 = (trial % 4 == 3) ? h + 5 : h - 3;
            const int32_t side = 3 + trial % 9;
            const int32_t g = 1 + trial % 3;
            const double press = (trial % 5 == 0) ? 0.0 : 0.25 * (trial % 4 + 1);
            const bool under = trial % 6 == 0;
            Fixture f(w, h);
            RefMasks ref{w, h, Grid(size_t(w * h)), Grid(size_t(w * h)), Grid(size_t(w * h)), Grid(size_t(w * h))};
            for (int32_t y = std::max(y0, 0); y < std::min(y1, h); ++y)
                for (int32_t x = std::max(x0, 0); x < std::min(x1, w); ++x) {
                    const bool ring = x < x0 + side || x >= x1 - side || y < y0 + 2 || y >= y1 - 2;
                    const bool inside = x >= x0 + side + 2 && x < x1 - side - 2 && y >= y0 + 4 && y < y1 - 4;
                    if (ring) f.outline.Set(x, y), ref.outline[size_t(y * w + x)] = 1;
                    if (inside || (g == 2 && ring)) f.fill.Set(x, y), ref.fill[size_t(y * w + x)] = 1;
                }
            SweepBoth(&f, &ref, dx, dy, press, g, under);
            ExpectMasksMatch(f, ref,
                             "dx " + std::to_string(dx) + " dy " + std::to_string(dy) + " press " +
                                 std::to_string(press) + " group " + std::to_string(g));
        }
    }
}

// Masks narrower (or lower) than the offset cut the line short: when the steps left all move the minor
// unit too, the word is uniform although the slope is not diagonal. Every sign, both axes, with and
// without the press.
TEST(RasterSweep, LinesCutShortByNarrowMasksMatchLiteralReference) {
    const struct { int32_t w, h, dx, dy; } cases[] = {
        {2, 9, 5, 4}, {2, 9, -5, 4}, {2, 9, 5, -4}, {2, 9, -5, -4}, {1, 6, 7, 5},
        {9, 2, 4, 5}, {9, 2, -4, 5}, {9, 2, 4, -5}, {9, 2, -4, -5}, {3, 3, 9, 8},
    };
    for (const auto& c : cases) {
        for (const double press : {0.0, 0.5}) {
            for (int32_t g = 1; g <= 3; ++g) {
                Fixture f(c.w, c.h);
                RefMasks ref{c.w, c.h, Grid(size_t(c.w * c.h)), Grid(size_t(c.w * c.h)), Grid(size_t(c.w * c.h)),
                             Grid(size_t(c.w * c.h))};
                for (int32_t y = 0; y < c.h; ++y)
                    for (int32_t x = 0; x < c.w; ++x) {
                        if ((x + 2 * y) % 3 == 0) f.outline.Set(x, y), ref.outline[size_t(y * c.w + x)] = 1;
                        if ((x + y) % 2 == 0) f.fill.Set(x, y), ref.fill[size_t(y * c.w + x)] = 1;
                    }
                SweepBoth(&f, &ref, c.dx, c.dy, press, g, false);
                const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " dx " + std::to_string(c.dx) +
                                         " dy " + std::to_string(c.dy) + " press " + std::to_string(press) +
                                         " group " + std::to_string(g);
                EXPECT_EQ(ToGrid(f.extrusion), ref.extrusion) << what;
                EXPECT_EQ(ToGrid(f.fill), ref.fill) << what;
            }
        }
    }
}

// A render leaves the extrusion and cover masks uncleared (their clears owed) for the sweep to write:
// with garbage in both, the extrusion and the fill come out as the literal sweep's. Uniform and general
// slopes, with and without the press, figures inside the mask and across its edges.
TEST(RasterSweep, OwedMasksMatchLiteralReference) {
    const struct { int32_t w, h, dx, dy, x0, y0, x1, y1; double press; } cases[] = {
        {300, 90, 40, -40, 100, 50, 220, 85, 0.5},  {300, 90, -45, 30, 20, 10, 150, 60, 0.3},
        {300, 90, 70, 0, -10, 5, 120, 40, 0.0},      {200, 120, 13, 101, 30, -4, 199, 50, 0.9},
        {500, 40, -300, -7, 350, 10, 510, 38, 0.25}, {130, 130, 129, 129, 0, 0, 64, 64, 1.0},
        {200, 60, 5, 3, -3, 0, 200, 61, 0.5},        {200, 60, -9, -2, 0, -1, 197, 60, 0.7},
    };
    std::mt19937 rng(0x0e5u);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const auto& c : cases) {
        for (int32_t g = 1; g <= 3; ++g) {
            Fixture f(c.w, c.h);
            RefMasks ref{c.w, c.h, Grid(size_t(c.w * c.h)), Grid(size_t(c.w * c.h)), Grid(size_t(c.w * c.h)),
                         Grid(size_t(c.w * c.h))};
            for (int32_t y = std::max(c.y0, 0); y < std::min(c.y1, c.h); ++y)
                for (int32_t x = std::max(c.x0, 0); x < std::min(c.x1, c.w); ++x) {
                    const bool ring = x < c.x0 + 4 || x >= c.x1 - 4 || y < c.y0 + 3 || y >= c.y1 - 3;
                    if (ring) f.outline.Set(x, y), ref.outline[size_t(y * c.w + x)] = 1;
                    if (!ring || g == 2) f.fill.Set(x, y), ref.fill[size_t(y * c.w + x)] = 1;
                }
            for (uint8_t& b : f.extrusion.bits) b = static_cast<uint8_t>(byte(rng));
            for (uint8_t& b : f.cover.bits) b = static_cast<uint8_t>(byte(rng));
            OweClear(&f.extrusion.m, 0, 0, c.w, c.h);
            OweClear(&f.cover.m, 0, 0, c.w, c.h);
            // Every second run, the fill too owes its clear beyond the figure's blocks of eight rows (a
            // render clears it only where the figure is drawn): garbage in those rows.
            const bool fill_owes = (g + static_cast<int32_t>(&c - cases)) % 2 == 0;
            const int32_t drawn_top = std::max(c.y0, 0) & ~7, drawn_bottom = std::min((std::min(c.y1, c.h) + 7) & ~7, c.h);
            if (fill_owes) {
                for (int32_t y = 0; y < c.h; ++y)
                    if (y < drawn_top || y >= drawn_bottom)
                        for (int64_t k = 0; k < f.fill.m.row_bytes; ++k)
                            f.fill.bits[static_cast<size_t>(y * f.fill.m.row_bytes + k)] = static_cast<uint8_t>(byte(rng));
                OweClear(&f.fill.m, 0, 0, c.w, c.h);
            }
            const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " dx " + std::to_string(c.dx) +
                                     " dy " + std::to_string(c.dy) + " press " + std::to_string(c.press) + " group " +
                                     std::to_string(g) + (fill_owes ? " fill owed" : "");
            SweepBoth(&f, &ref, c.dx, c.dy, c.press, g, g == 3);
            EXPECT_FALSE(Owes(f.extrusion.m));
            if (!fill_owes) {
                ExpectMasksMatch(f, ref, what);
                continue;
            }
            EXPECT_EQ(ToGrid(f.extrusion), ref.extrusion) << what;
            EXPECT_EQ(ToGrid(f.outline), ref.outline) << what;
            // The fill as the compositor reads it: its dirty box in blocks of eight rows, holding every
            // pixel of the reference's.
            const MaskSurface& m = f.fill.m;
            for (int32_t y = 0; y < c.h; ++y)
                for (int32_t x = 0; x < c.w; ++x) {
                    const bool want = ref.fill[size_t(y * c.w + x)] != 0;
                    const bool read = !DirtyEmpty(m) && y >= (m.dirty_top & ~7) && y < ((m.dirty_bottom + 7) & ~7) &&
                                      x >= m.dirty_left && x < m.dirty_right;
                    if (read) ASSERT_EQ(f.fill.Get(x, y), want) << what << " at " << x << "," << y;
                    else ASSERT_FALSE(want) << what << " at " << x << "," << y;
                }
        }
    }
}

// Every block the sweep takes refused in turn, each request a block of its own: the sweep answers
// out-of-memory, or the same masks where the refusal only cost the reuse of a spare plane buffer, and
// holds nothing afterwards. Slopes that regroup their words (general), grow one plane (straight), and
// press the cover.
TEST(RasterSweep, EveryRefusedBlockIsOutOfMemoryAndNothingHeld) {
    const struct { int32_t dx, dy, group; double press; bool under; } cases[] = {
        {61, -23, 3, 0.4, true}, {-50, 0, 1, 0.7, false}, {17, 44, 2, 0, false}, {-31, -29, 3, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "dx " << c.dx << " dy " << c.dy << " group " << c.group);
        const int32_t w = 150, h = 90;
        std::mt19937 rng(5);
        std::uniform_int_distribution<int32_t> coin(0, 99);
        Fixture start(w, h);
        for (int32_t y = 20; y < 70; ++y)
            for (int32_t x = 40; x < 110; ++x) {
                if (coin(rng) < 5) start.fill.Set(x, y);
                if (coin(rng) < 3) start.outline.Set(x, y);
            }
        const SweepPlan plan = SweepPlanOf(Settings(c.dx, c.dy, c.press, c.group, c.under));
        auto run = [&](testing::HeapArena* arena, Fixture* f) {
            f->fill.bits = start.fill.bits;
            f->fill.m.dirty_left = start.fill.m.dirty_left, f->fill.m.dirty_right = start.fill.m.dirty_right;
            f->fill.m.dirty_top = start.fill.m.dirty_top, f->fill.m.dirty_bottom = start.fill.m.dirty_bottom;
            f->outline.bits = start.outline.bits;
            f->outline.m.dirty_left = start.outline.m.dirty_left, f->outline.m.dirty_right = start.outline.m.dirty_right;
            f->outline.m.dirty_top = start.outline.m.dirty_top, f->outline.m.dirty_bottom = start.outline.m.dirty_bottom;
            f->Sync();
            const Err err = SweepExtrusion(*arena, &f->set, plan);
            f->Back();
            return err;
        };
        testing::HeapArena counting;
        counting.arena.large_bytes = 1;
        Fixture want(w, h);
        ASSERT_EQ(run(&counting, &want), kErrNone);
        const int64_t blocks = counting.obtained;
        ASSERT_GT(blocks, 1);
        EXPECT_EQ(counting.held, 0);
        int64_t failed = 0;
        for (int64_t n = 1; n <= blocks + 1; ++n) {
            testing::HeapArena arena;
            arena.arena.large_bytes = 1;
            arena.refuse_at = n;
            Fixture f(w, h);
            const Err err = run(&arena, &f);
            EXPECT_EQ(arena.held, 0) << "block " << n << " of " << blocks;
            if (err == kErrOutOfMemory) {
                ++failed;
                continue;
            }
            ASSERT_EQ(err, kErrNone);
            EXPECT_EQ(ToGrid(f.extrusion), ToGrid(want.extrusion)) << "block " << n;
            EXPECT_EQ(ToGrid(f.fill), ToGrid(want.fill)) << "block " << n;
        }
        // Only the spare list's own blocks may be refused without failing the sweep.
        EXPECT_GE(failed, blocks / 2);
    }
}

} // namespace
} // namespace tessel
