// A mask chosen in "Figure Path", rendered through the emulated host: the whole outline is drawn, and
// every fallback draws the standard figure with the suites released and the outline checked in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "host/host.h"

namespace tessel {
namespace {

using host::Host;

// A square from (8, 8) to (56, 56) in layer pixels, run like the Box (down the left side first), cut
// into `per_edge` straight segments per edge with the tangents on the vertices.
host::Mask SquareMask(int32_t per_edge) {
    const double corners[4][2] = {{8, 8}, {8, 56}, {56, 56}, {56, 8}};
    host::Mask m;
    for (int32_t e = 0; e < 4; ++e) {
        const double* a = corners[e];
        const double* b = corners[(e + 1) % 4];
        for (int32_t k = 0; k < per_edge; ++k) {
            const double t = static_cast<double>(k) / per_edge;
            const double x = a[0] + (b[0] - a[0]) * t, y = a[1] + (b[1] - a[1]) * t;
            m.vertices.push_back(PF_PathVertex{x, y, x, y, x, y});
        }
    }
    return m;
}

struct Scene {
    Host host{TESSEL_PLUGIN_PATH};

    explicit Scene(int32_t figure) {
        EXPECT_EQ(host.GlobalSetup(), PF_Err_NONE);
        EXPECT_EQ(host.ParamsSetup(), PF_Err_NONE);
        host.SetInputLayer(host::World(64, 64, false));
        host.SetPopup("Standard Figure", figure);
        host.SetPoint("Center", 32, 32);
        host.SetNumber("Horizontal Size", 48);
        host.SetNumber("Vertical Size", 48);
        host.SetPopup("Style", 1); // Solid: fill and a one-pixel edge, the same for any run of the square
    }
    ~Scene() { host.GlobalSetdown(); }

    host::World Render() {
        EXPECT_EQ(host.Render(), PF_Err_NONE);
        EXPECT_EQ(host.outstanding_suites(), 0);
        EXPECT_EQ(host.outstanding_paths(), 0);
        EXPECT_EQ(host.live_handles(), 0);
        return host.output();
    }
};

// Number of pixels that differ, and the first of them in the message.
int64_t Differences(const host::World& a, const host::World& b, std::string* first) {
    int64_t n = 0;
    for (int32_t y = 0; y < a.height(); ++y) {
        for (int32_t x = 0; x < a.width(); ++x) {
            const PF_Pixel8 p = a.Get8(x, y), q = b.Get8(x, y);
            if (p.alpha != q.alpha || p.red != q.red || p.green != q.green || p.blue != q.blue) {
                if (n == 0) *first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
                ++n;
            }
        }
    }
    return n;
}

int64_t Opaque(const host::World& w) {
    int64_t n = 0;
    for (int32_t y = 0; y < w.height(); ++y)
        for (int32_t x = 0; x < w.width(); ++x) n += w.Get8(x, y).alpha != 0;
    return n;
}

TEST(GeometryMaskRender, HundredSegmentMaskDrawnWhole) {
    host::World box, ellipse;
    {
        Scene s(1);
        box = s.Render();
    }
    {
        Scene s(3);
        ellipse = s.Render();
    }
    std::string first;
    ASSERT_GT(Differences(box, ellipse, &first), 0); // the two figures tell a mask from a fallback
    ASSERT_GT(Opaque(box), 48 * 48 - 1);

    // 100 segments need 301 points, more than the standard figures' storage: every one is drawn, so
    // the square comes out exactly like the Box. Cut at 66 segments it would miss a corner.
    for (int32_t per_edge : {1, 16, 25, 40}) {
        Scene s(3); // the popup's Ellipse must not show
        s.host.SetMasks({SquareMask(per_edge)});
        s.host.SetPath("Figure Path", 1);
        const host::World got = s.Render();
        EXPECT_EQ(Differences(got, box, &first), 0) << per_edge * 4 << " segments, first at " << first;
    }
}

TEST(GeometryMaskRender, FallbacksDrawTheStandardFigure) {
    host::World ellipse;
    {
        Scene s(3);
        ellipse = s.Render();
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        bool path_suites;
        uint32_t mask_id;
        bool poison; // a vertex with a non-finite tangent
    };
    const Case cases[] = {
        {"path suites unavailable", false, 1, false},
        {"no such mask", true, 2, false},
        {"non-finite vertex", true, 1, true},
    };
    for (const Case& c : cases) {
        Scene s(3);
        host::Mask m = SquareMask(25);
        if (c.poison) m.vertices[30].tan_out_y = nan;
        s.host.SetMasks({m});
        s.host.SetPath("Figure Path", c.mask_id);
        if (!c.path_suites) {
            s.host.SetSuiteEnabled("PF Path Query Suite", false);
            s.host.SetSuiteEnabled("PF Path Data Suite", false);
        }
        std::string first;
        EXPECT_EQ(Differences(s.Render(), ellipse, &first), 0) << c.what << ", first at " << first;
    }
}

TEST(GeometryMaskRender, EmptyOutlineDrawsNothing) {
    Scene s(3);
    s.host.SetMasks({host::Mask{}});
    s.host.SetPath("Figure Path", 1);
    EXPECT_EQ(Opaque(s.Render()), 0);
}

} // namespace
} // namespace tessel
