#include "geometry/figures.h"

#include <cmath>
#include <numbers>

#include "core/settings.h"

namespace tessel {

// ---- constants ------------------------------------------------------------------------------------

namespace {

constexpr uint32_t kRandomMultiplier = 134775813u;
constexpr uint32_t kRandomModulus = 1000000000u;
constexpr double kRandomScale = 1e-9;

constexpr double kTenDegrees = 0.17453292519943295; // pi / 18: the jittered figures' angle unit
constexpr double kPi = std::numbers::pi;

constexpr int32_t kMaxStarNodes = 100; // 2 * 100 + 1 points fill the fixed path exactly

// Figure popup items.
enum Figure : int32_t {
    kBox = 1,
    kRoundBox = 2,
    kEllipse = 3,
    kRhomb = 4,
    kStar = 5,
    kWowStar = 6,
    kKaboomStar = 7,
    kHeart = 8,
    kCloud = 9,
    kCloudWithAnchor = 10,
    kTag = 11,
    kCallout = 12,
};

// Points each figure writes (a star writes one more than it draws).
int32_t PointsWritten(const RenderSettings& rs) {
    switch (rs.standard_figure) {
    case kBox: return 5;
    case kRoundBox: return 18;
    case kEllipse: return 17;
    case kRhomb: return 5;
    case kStar: {
        int32_t n = rs.star_nodes > kMaxStarNodes ? kMaxStarNodes : rs.star_nodes;
        return n < 1 ? 0 : 2 * n + 1;
    }
    case kWowStar:
    case kKaboomStar: return 37;
    case kHeart: return 7;
    case kCloud: return 37;
    case kCloudWithAnchor: return 88;
    case kTag: return 51;
    case kCallout: return 21;
    default: return 0;
    }
}

// ---- helpers --------------------------------------------------------------------------------------

// Appends points to a ShapePath whose room was checked beforehand.
struct Writer {
    ShapePath* path;
    int32_t n = 0;
    void Add(uint8_t type, double x, double y) {
        path->x[n] = x;
        path->y[n] = y;
        path->type[n] = type;
        ++n;
    }
    void Move(double x, double y) { Add(PT_MOVETO, x, y); }
    void Line(double x, double y) { Add(PT_LINETO, x, y); }
    void Bez(double x, double y) { Add(PT_BEZIERTO, x, y); }
};

struct Box {
    double left, right, top, bottom;
};

Box FigureBox(const ShapeFrame& f) {
    return Box{f.cx - f.w * 0.5, f.cx + f.w * 0.5, f.cy - f.h * 0.5, f.cy + f.h * 0.5};
}

// The corner size of the rounded box: first limited by the width, then by the height.
double ClampRoundSize(double r, double w, double h) {
    if (2.0 * r > w) r = w * 0.5;
    if (2.0 * r > h) r = h * 0.5;
    return r;
}

// The four corner arcs, each three Bezier points, in the order the boxes run through them.
void TopLeftArc(Writer& o, const Box& b, double r, double q) {
    o.Bez(b.left + q, b.top);
    o.Bez(b.left, b.top + q);
    o.Bez(b.left, b.top + r);
}
void BottomLeftArc(Writer& o, const Box& b, double r, double q) {
    o.Bez(b.left, b.bottom - q);
    o.Bez(b.left + q, b.bottom);
    o.Bez(b.left + r, b.bottom);
}
void BottomRightArc(Writer& o, const Box& b, double r, double q) {
    o.Bez(b.right - q, b.bottom);
    o.Bez(b.right, b.bottom - q);
    o.Bez(b.right, b.bottom - r);
}
void TopRightArc(Writer& o, const Box& b, double r, double q) {
    o.Bez(b.right, b.top + q);
    o.Bez(b.right - q, b.top);
    o.Bez(b.right - r, b.top);
}

// The rounded box for an already clamped r: from the middle of the top edge down the left side.
void RoundBoxOutline(Writer& o, const ShapeFrame& f, const Box& b, double r) {
    const double q = 0.47 * r;
    o.Move(f.cx, b.top);
    o.Line(b.left + r, b.top);
    TopLeftArc(o, b, r, q);
    o.Line(b.left, b.bottom - r);
    BottomLeftArc(o, b, r, q);
    o.Line(b.right - r, b.bottom);
    BottomRightArc(o, b, r, q);
    o.Line(b.right, b.top + r);
    TopRightArc(o, b, r, q);
    o.Line(f.cx, b.top);
}

// Four quarter arcs from the bottom, each followed by a zero-length line to its own end.
void EllipseOutline(Writer& o, double ex, double ey, double hx, double hy, double ox, double oy) {
    const double left = ex - hx, right = ex + hx, top = ey - hy, bottom = ey + hy;
    o.Move(ex, bottom);
    o.Bez(left + ox, bottom);
    o.Bez(left, bottom - oy);
    o.Bez(left, ey);
    o.Line(left, ey);
    o.Bez(left, top + oy);
    o.Bez(left + ox, top);
    o.Bez(ex, top);
    o.Line(ex, top);
    o.Bez(right - ox, top);
    o.Bez(right, top + oy);
    o.Bez(right, ey);
    o.Line(right, ey);
    o.Bez(right, bottom - oy);
    o.Bez(right - ox, bottom);
    o.Bez(ex, bottom);
    o.Line(ex, bottom);
}

// A circle of radius rho about (e, cy) starting at its right point, first arc through the top.
void RingFromRight(Writer& o, double e, double cy, double rho) {
    const double k = 0.53 * rho;
    o.Move(e + rho, cy);
    o.Bez(e + rho, cy - k);
    o.Bez(e + k, cy - rho);
    o.Bez(e, cy - rho);
    o.Bez(e - k, cy - rho);
    o.Bez(e - rho, cy - k);
    o.Bez(e - rho, cy);
    o.Bez(e - rho, cy + k);
    o.Bez(e - k, cy + rho);
    o.Bez(e, cy + rho);
    o.Bez(e + k, cy + rho);
    o.Bez(e + rho, cy + k);
    o.Bez(e + rho, cy);
}

// The same circle in the opposite direction: from its left point, first arc through the top.
void RingFromLeft(Writer& o, double e, double cy, double rho) {
    const double k = 0.53 * rho;
    o.Move(e - rho, cy);
    o.Bez(e - rho, cy - k);
    o.Bez(e - k, cy - rho);
    o.Bez(e, cy - rho);
    o.Bez(e + k, cy - rho);
    o.Bez(e + rho, cy - k);
    o.Bez(e + rho, cy);
    o.Bez(e + rho, cy + k);
    o.Bez(e + k, cy + rho);
    o.Bez(e, cy + rho);
    o.Bez(e - k, cy + rho);
    o.Bez(e - rho, cy + k);
    o.Bez(e - rho, cy);
}

// ---- simple figures -------------------------------------------------------------------------------

void BuildBox(Writer& o, const ShapeFrame& f) {
    const Box b = FigureBox(f);
    o.Move(b.left, b.top);
    o.Line(b.left, b.bottom);
    o.Line(b.right, b.bottom);
    o.Line(b.right, b.top);
    o.Line(b.left, b.top);
}

void BuildRoundBox(Writer& o, const ShapeFrame& f, double r) {
    RoundBoxOutline(o, f, FigureBox(f), ClampRoundSize(r, f.w, f.h));
}

void BuildEllipse(Writer& o, const ShapeFrame& f) {
    EllipseOutline(o, f.cx, f.cy, f.w * 0.5, f.h * 0.5, 0.235 * f.w, 0.235 * f.h);
}

void BuildRhomb(Writer& o, const ShapeFrame& f) {
    const Box b = FigureBox(f);
    o.Move(f.cx, b.top);
    o.Line(b.left, f.cy);
    o.Line(f.cx, b.bottom);
    o.Line(b.right, f.cy);
    o.Line(f.cx, b.top);
}

void BuildTag(Writer& o, const ShapeFrame& f, double r) {
    const Box b = FigureBox(f);
    if (3.0 * r > f.h) r = f.h * 0.3333333333333333;
    if (2.0 * r > f.w) r = f.w * 0.5;
    const double e = b.right - 0.75 * r; // eyelet centre x
    const double rho = 0.5 * r;          // ring radius
    const double sigma = 0.25 * r;       // hole radius
    const double cy = f.cy;

    // Body with the two right-hand corners cut at 45 degrees.
    o.Move(f.cx, b.bottom);
    o.Line(b.left, b.bottom);
    o.Line(b.left, b.top);
    o.Line(b.right - r, b.top);
    o.Line(b.right, b.top + r);
    o.Line(b.right, b.bottom - r);
    o.Line(b.right - r, b.bottom);
    o.Line(f.cx, b.bottom);
    // The ring drawn both ways (the two cancel under nonzero winding), then the hole.
    RingFromRight(o, e, cy, rho);
    RingFromLeft(o, e, cy, rho);
    RingFromRight(o, e, cy, sigma);
    // Slit to the right edge, and the string to the anchor.
    o.Move(e + sigma, cy);
    o.Line(e + 3.0 * sigma, cy);
    o.Move(e + sigma + sigma, cy);
    o.Line(f.ax, f.ay);
}

enum class Pointer { kNone, kAbove, kBelow, kLeft, kRight };

// Which edge carries the pointer. Comparisons are written so that a corner anchor gets a top or bottom
// pointer only while its vertical distance exceeds its horizontal one.
Pointer ClassifyAnchor(const Box& b, double ax, double ay) {
    if (b.left <= ax && ax <= b.right && b.top <= ay && ay <= b.bottom) return Pointer::kNone;
    const double d = ay - b.top;
    if (ay < b.top && ax - b.left > d && b.right - ax > d) return Pointer::kAbove;
    const double g = ay - b.bottom;
    if (ay > b.bottom && b.left - ax < g && ax - b.right < g) return Pointer::kBelow;
    if (ax < b.left) return Pointer::kLeft;
    if (ax > b.right) return Pointer::kRight;
    // Only a non-finite anchor gets here: no pointer can aim at it.
    return Pointer::kNone;
}

void BuildCallout(Writer& o, const ShapeFrame& f, double r, double cw) {
    const Box b = FigureBox(f);
    r = ClampRoundSize(r, f.w, f.h);
    const double q = 0.47 * r;
    const Pointer where = ClassifyAnchor(b, f.ax, f.ay);
    if (where == Pointer::kNone) {
        RoundBoxOutline(o, f, b, r);
        return;
    }
    if (where == Pointer::kAbove || where == Pointer::kBelow) {
        if (cw + 2.0 * r > f.w) cw = f.w - 2.0 * r;
    } else {
        if (cw + 2.0 * r > f.h) cw = f.h - 2.0 * r;
    }
    const double p = cw * 0.5;

    if (where == Pointer::kAbove) {
        // The box mirrored top to bottom: from the middle of the bottom edge up the left side.
        o.Move(f.cx, b.bottom);
        o.Line(b.left + r, b.bottom);
        o.Bez(b.left + q, b.bottom);
        o.Bez(b.left, b.bottom - q);
        o.Bez(b.left, b.bottom - r);
        o.Line(b.left, b.top + r);
        o.Bez(b.left, b.top + q);
        o.Bez(b.left + q, b.top);
        o.Bez(b.left + r, b.top);
        o.Line(f.cx - p, b.top);
        o.Line(f.ax, f.ay);
        o.Line(f.cx + p, b.top);
        o.Line(b.right - r, b.top);
        o.Bez(b.right - q, b.top);
        o.Bez(b.right, b.top + q);
        o.Bez(b.right, b.top + r);
        o.Line(b.right, b.bottom - r);
        o.Bez(b.right, b.bottom - q);
        o.Bez(b.right - q, b.bottom);
        o.Bez(b.right - r, b.bottom);
        o.Line(f.cx, b.bottom);
        return;
    }

    o.Move(f.cx, b.top);
    o.Line(b.left + r, b.top);
    TopLeftArc(o, b, r, q);
    if (where == Pointer::kLeft) {
        o.Line(b.left, f.cy - p);
        o.Line(f.ax, f.ay);
        o.Line(b.left, f.cy + p);
    }
    o.Line(b.left, b.bottom - r);
    BottomLeftArc(o, b, r, q);
    if (where == Pointer::kBelow) {
        o.Line(f.cx - p, b.bottom);
        o.Line(f.ax, f.ay);
        o.Line(f.cx + p, b.bottom);
    }
    o.Line(b.right - r, b.bottom);
    BottomRightArc(o, b, r, q);
    if (where == Pointer::kRight) {
        o.Line(b.right, f.cy + p);
        o.Line(f.ax, f.ay);
        o.Line(b.right, f.cy - p);
    }
    o.Line(b.right, b.top + r);
    TopRightArc(o, b, r, q);
    o.Line(f.cx, b.top);
}

// ---- stars, heart and clouds ----------------------------------------------------------------------

// Writes 2n + 1 points and returns 2n drawn ones; point 0 is the last notch.
void BuildStar(Writer& o, const ShapeFrame& f, int32_t nodes, double inner) {
    if (nodes > kMaxStarNodes) nodes = kMaxStarNodes;
    if (nodes < 1) return;
    ShapePath* p = o.path;
    for (int32_t i = 0; i < nodes; ++i) {
        const double a = (static_cast<double>(2 * i) * kPi) / nodes;
        p->x[2 * i + 1] = std::sin(a) * f.w * 0.5 + f.cx;
        p->y[2 * i + 1] = f.cy - std::cos(a) * f.h * 0.5;
        p->type[2 * i + 1] = PT_LINETO;
        const double b = (static_cast<double>(2 * i + 1) * kPi) / nodes;
        p->x[2 * i + 2] = std::sin(b) * f.w * inner + f.cx;
        p->y[2 * i + 2] = f.cy - std::cos(b) * f.h * inner;
        p->type[2 * i + 2] = PT_LINETO;
    }
    p->x[0] = p->x[2 * nodes];
    p->y[0] = p->y[2 * nodes];
    p->type[0] = PT_MOVETO;
    o.n = 2 * nodes;
}

struct JitterStar {
    uint32_t seed;
    int32_t skip;
    double jitter; // angle jitter in units of 10 degrees
    double notch;  // notch radius as a fraction of the size
};
constexpr JitterStar kWow = {1234567u, 10, 1.2, 0.25};
constexpr JitterStar kKaboom = {1234567u, 6, 0.4, 0.37};

// 18 jittered tips and notches, 108 draws; the draw order is fixed by the statement order.
void BuildJitterStar(Writer& o, const ShapeFrame& f, const JitterStar& k, ShapeRandom* rng) {
    ShapeRandomSeed(rng, k.seed, k.skip);
    ShapePath* p = o.path;
    for (int32_t i = 0; i < 18; ++i) {
        const double a = (ShapeRandomNext(rng) * k.jitter + static_cast<double>(2 * i)) * kTenDegrees;
        const double tx = (ShapeRandomNext(rng) * 0.1 + 0.5) * std::sin(a) * f.w + f.cx;
        const double ty = f.cy - (ShapeRandomNext(rng) * 0.1 + 0.5) * std::cos(a) * f.h;
        const double b = (ShapeRandomNext(rng) * k.jitter + static_cast<double>(2 * i + 1)) * kTenDegrees;
        const double nx = (ShapeRandomNext(rng) * 0.2 + 1.0) * std::sin(b) * f.w * k.notch + f.cx;
        const double ny = f.cy - (ShapeRandomNext(rng) * 0.2 + 1.0) * std::cos(b) * f.h * k.notch;
        p->x[2 * i + 1] = tx;
        p->y[2 * i + 1] = ty;
        p->type[2 * i + 1] = PT_LINETO;
        p->x[2 * i + 2] = nx;
        p->y[2 * i + 2] = ny;
        p->type[2 * i + 2] = PT_LINETO;
    }
    p->x[0] = p->x[36];
    p->y[0] = p->y[36];
    p->type[0] = PT_MOVETO;
    o.n = 36;
}

void BuildHeart(Writer& o, const ShapeFrame& f) {
    o.Move(f.cx, f.cy + f.h * 0.5);
    o.Bez(f.cx + f.w * 1.1, f.cy - f.h * 0.3);
    o.Bez(f.cx, f.cy - f.h * 0.8);
    o.Bez(f.cx, f.cy - f.h * 0.2);
    o.Bez(f.cx, f.cy - f.h * 0.8);
    o.Bez(f.cx - f.w * 1.1, f.cy - f.h * 0.3);
    o.Bez(f.cx, f.cy + f.h * 0.5);
}

// Twelve scallops, 108 draws; all 37 points are drawn.
void BuildCloud(Writer& o, const ShapeFrame& f, ShapeRandom* rng) {
    ShapeRandomSeed(rng, 23334567u, 3);
    ShapePath* p = o.path;
    for (int32_t i = 0; i < 12; ++i) {
        const double a = (ShapeRandomNext(rng) * 0.4 + static_cast<double>(3 * i)) * kTenDegrees;
        const double x1 = (ShapeRandomNext(rng) * 0.05 + 0.5) * std::sin(a) * f.w + f.cx;
        const double y1 = f.cy - (ShapeRandomNext(rng) * 0.05 + 0.5) * std::cos(a) * f.h;
        const double b = (ShapeRandomNext(rng) * 0.4 + static_cast<double>(3 * i + 1)) * kTenDegrees;
        const double x2 = (ShapeRandomNext(rng) * 0.05 + 0.5) * std::sin(b) * f.w + f.cx;
        const double y2 = f.cy - (ShapeRandomNext(rng) * 0.05 + 0.5) * std::cos(b) * f.h;
        const double c = (ShapeRandomNext(rng) * 0.4 + static_cast<double>(3 * i + 2)) * kTenDegrees;
        const double x3 = (ShapeRandomNext(rng) * 0.05 + 0.5) * std::sin(c) * f.w * 0.75 + f.cx;
        const double y3 = f.cy - (ShapeRandomNext(rng) * 0.05 + 0.5) * std::cos(c) * f.h * 0.75;
        const double xs[3] = {x1, x2, x3}, ys[3] = {y1, y2, y3};
        for (int32_t k = 0; k < 3; ++k) {
            p->x[3 * i + 1 + k] = xs[k];
            p->y[3 * i + 1 + k] = ys[k];
            p->type[3 * i + 1 + k] = PT_BEZIERTO;
        }
    }
    p->x[0] = p->x[36];
    p->y[0] = p->y[36];
    p->type[0] = PT_MOVETO;
    o.n = 37;
}

// The cloud and three thought bubbles from the anchor towards the centre.
void BuildCloudWithAnchor(Writer& o, const ShapeFrame& f, ShapeRandom* rng) {
    BuildCloud(o, f, rng);
    const double w = f.w, h = f.h;
    EllipseOutline(o, f.ax, f.ay, w * 0.025, h * 0.025, w * 0.01175, h * 0.01175);
    EllipseOutline(o, (f.ax * 5.0 + f.cx) * 0.16666666666666666, (f.ay * 5.0 + f.cy) * 0.16666666666666666,
                   w * 0.05, h * 0.05, w * 0.0235, h * 0.0235);
    EllipseOutline(o, (f.ax * 3.0 + (f.cx + f.cx)) * 0.2, (f.ay * 3.0 + (f.cy + f.cy)) * 0.2, w * 0.1, h * 0.1,
                   w * 0.047, h * 0.047);
}

} // namespace

// ---- entry points ---------------------------------------------------------------------------------

void ShapeRandomSeed(ShapeRandom* rng, uint32_t seed, int32_t skip) {
    rng->state = seed;
    for (int32_t i = 0; i < skip; ++i) rng->state = rng->state * kRandomMultiplier + 1u;
}

double ShapeRandomNext(ShapeRandom* rng) {
    rng->state = rng->state * kRandomMultiplier + 1u;
    return static_cast<double>(rng->state % kRandomModulus) * kRandomScale;
}

ShapeFrame MakeShapeFrame(const RenderSettings& rs) {
    ShapeFrame f;
    f.cx = rs.cx;
    f.cy = rs.cy;
    f.w = rs.w;
    f.h = rs.h;
    f.sinR = rs.rot_sin;
    f.cosR = rs.rot_cos;
    // Turn the anchor back by the rotation, so that the constructions aim at it in their own frame and
    // placement turns it onto the point the user chose.
    const double dx = rs.anchor_x - f.cx;
    const double dy = rs.anchor_y - f.cy;
    f.ax = (dx * f.cosR + dy * f.sinR) + f.cx;
    f.ay = (dy * f.cosR - dx * f.sinR) + f.cy;
    return f;
}

void BuildStandardFigure(const RenderSettings& rs, const ShapeFrame& frame, ShapeRandom* rng, ShapePath* path) {
    path->count = 0;
    const int32_t needed = PointsWritten(rs);
    // Figures outside 1..12, stars without nodes, and storage too small all give an empty path.
    if (needed == 0 || path->capacity < needed) return;
    ShapeRandom local; // a caller without a generator of its own still gets the seeded sequence
    if (rng == nullptr) rng = &local;
    Writer o{path};
    switch (rs.standard_figure) {
    case kBox: BuildBox(o, frame); break;
    case kRoundBox: BuildRoundBox(o, frame, rs.box_round); break;
    case kEllipse: BuildEllipse(o, frame); break;
    case kRhomb: BuildRhomb(o, frame); break;
    case kStar: BuildStar(o, frame, rs.star_nodes, rs.star_internal); break;
    case kWowStar: BuildJitterStar(o, frame, kWow, rng); break;
    case kKaboomStar: BuildJitterStar(o, frame, kKaboom, rng); break;
    case kHeart: BuildHeart(o, frame); break;
    case kCloud: BuildCloud(o, frame, rng); break;
    case kCloudWithAnchor: BuildCloudWithAnchor(o, frame, rng); break;
    case kTag: BuildTag(o, frame, rs.box_round); break;
    case kCallout: BuildCallout(o, frame, rs.box_round, rs.callout_width); break;
    default: break;
    }
    path->count = o.n;
}

} // namespace tessel
