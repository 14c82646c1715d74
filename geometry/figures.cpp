#include "geometry/figures.h"

#include <cmath>
#include <numbers>

#include "core/trig.h"

namespace tessel {

// ---- constants ------------------------------------------------------------------------------------

namespace {

constexpr uint32_t kRandomMultiplier = 134775813u;
constexpr uint32_t kRandomModulus = 1000000000u;
constexpr double kRandomScale = 1e-9;

constexpr double kTenDegrees = 0.17453292519943295; // pi / 18: the jittered figures' angle unit
constexpr double kPi = std::numbers::pi;

// Bezier arcs. A quarter circle of radius r from one side's end to the next has its control points on
// the two sides at the distance kCornerInset * r from the corner; the exact circle would need
// 1 - 4(sqrt(2) - 1)/3 = 0.4477..., the constructions use the rounder 0.47 (a slightly fuller corner).
// Measured from the arc's ends instead, the same handles are kRingHandle = 1 - kCornerInset = 0.53 of
// the radius long (exact: 0.5523...). An ellipse's insets are kCornerInset of its half-axes; written
// against the full size they are kEllipseInset = kCornerInset / 2.
constexpr double kCornerInset = 0.47;
constexpr double kRingHandle = 0.53;
constexpr double kEllipseInset = 0.235;

// The thought bubbles of the cloud with anchor: half-axes as fractions of the figure's size, and their
// insets (kCornerInset times the half-axis), written out as the construction states them.
constexpr double kBubbleHalfAxis[3] = {0.025, 0.05, 0.1};
constexpr double kBubbleInset[3] = {0.01175, 0.0235, 0.047};

// ---- helpers --------------------------------------------------------------------------------------

// Appends points to a ShapePath, never past its capacity: a point that does not fit marks the figure as
// not fitting, and the figure is then left out whole.
struct Writer {
    ShapePath* path;
    int32_t written = 0;   // points written
    bool overflow = false; // a point did not fit
    int32_t undrawn = 0;   // trailing points written but not drawn (a star's repeated start)
    void Add(uint8_t type, double x, double y) {
        if (written >= path->capacity) {
            overflow = true;
            return;
        }
        path->x[written] = x;
        path->y[written] = y;
        path->type[written] = type;
        ++written;
    }
    void Move(double x, double y) { Add(PT_MOVETO, x, y); }
    void Line(double x, double y) { Add(PT_LINETO, x, y); }
    void Bez(double x, double y) { Add(PT_BEZIERTO, x, y); }
    // The stars and clouds start where they end: point 0, written first as a placeholder, moves to the
    // last point written.
    void StartAtLast() {
        if (overflow || written < 1) return;
        path->x[0] = path->x[written - 1];
        path->y[0] = path->y[written - 1];
        path->type[0] = PT_MOVETO;
    }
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
    const double q = kCornerInset * r;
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
    const double k = kRingHandle * rho;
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
    const double k = kRingHandle * rho;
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
    EllipseOutline(o, f.cx, f.cy, f.w * 0.5, f.h * 0.5, kEllipseInset * f.w, kEllipseInset * f.h);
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
    const double q = kCornerInset * r;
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

// Writes 2n + 1 points and draws 2n: point 0 is the last notch, which is written again at the end.
void BuildStar(Writer& o, const ShapeFrame& f, int32_t nodes, double inner) {
    if (nodes > kMaxStarNodes) nodes = kMaxStarNodes;
    if (nodes < 1) return;
    o.Move(0, 0);
    for (int32_t i = 0; i < nodes; ++i) {
        const double a = (static_cast<double>(2 * i) * kPi) / nodes;
        o.Line(Sin(a) * f.w * 0.5 + f.cx, f.cy - Cos(a) * f.h * 0.5);
        const double b = (static_cast<double>(2 * i + 1) * kPi) / nodes;
        o.Line(Sin(b) * f.w * inner + f.cx, f.cy - Cos(b) * f.h * inner);
    }
    o.StartAtLast();
    o.undrawn = 1;
}

struct JitterStar {
    uint32_t seed;
    int32_t skip;
    double jitter; // angle jitter in units of 10 degrees
    double notch;  // notch radius as a fraction of the size
};
constexpr JitterStar kWow = {1234567u, 10, 1.2, 0.25};
constexpr JitterStar kKaboom = {1234567u, 6, 0.4, 0.37};

// 18 jittered tips and notches, 108 draws; the draw order is fixed by the statement order. Like the
// star, 37 points written and 36 drawn.
void BuildJitterStar(Writer& o, const ShapeFrame& f, const JitterStar& k, ShapeRandom* rng) {
    ShapeRandomSeed(rng, k.seed, k.skip);
    o.Move(0, 0);
    for (int32_t i = 0; i < 18; ++i) {
        const double a = (ShapeRandomNext(rng) * k.jitter + static_cast<double>(2 * i)) * kTenDegrees;
        const double tx = (ShapeRandomNext(rng) * 0.1 + 0.5) * Sin(a) * f.w + f.cx;
        const double ty = f.cy - (ShapeRandomNext(rng) * 0.1 + 0.5) * Cos(a) * f.h;
        const double b = (ShapeRandomNext(rng) * k.jitter + static_cast<double>(2 * i + 1)) * kTenDegrees;
        const double nx = (ShapeRandomNext(rng) * 0.2 + 1.0) * Sin(b) * f.w * k.notch + f.cx;
        const double ny = f.cy - (ShapeRandomNext(rng) * 0.2 + 1.0) * Cos(b) * f.h * k.notch;
        o.Line(tx, ty);
        o.Line(nx, ny);
    }
    o.StartAtLast();
    o.undrawn = 1;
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

// Twelve scallops, 108 draws; all 37 points are drawn, point 0 being the last scallop's end.
void BuildCloud(Writer& o, const ShapeFrame& f, ShapeRandom* rng) {
    ShapeRandomSeed(rng, 23334567u, 3);
    o.Move(0, 0);
    for (int32_t i = 0; i < 12; ++i) {
        const double a = (ShapeRandomNext(rng) * 0.4 + static_cast<double>(3 * i)) * kTenDegrees;
        const double x1 = (ShapeRandomNext(rng) * 0.05 + 0.5) * Sin(a) * f.w + f.cx;
        const double y1 = f.cy - (ShapeRandomNext(rng) * 0.05 + 0.5) * Cos(a) * f.h;
        const double b = (ShapeRandomNext(rng) * 0.4 + static_cast<double>(3 * i + 1)) * kTenDegrees;
        const double x2 = (ShapeRandomNext(rng) * 0.05 + 0.5) * Sin(b) * f.w + f.cx;
        const double y2 = f.cy - (ShapeRandomNext(rng) * 0.05 + 0.5) * Cos(b) * f.h;
        const double c = (ShapeRandomNext(rng) * 0.4 + static_cast<double>(3 * i + 2)) * kTenDegrees;
        const double x3 = (ShapeRandomNext(rng) * 0.05 + 0.5) * Sin(c) * f.w * 0.75 + f.cx;
        const double y3 = f.cy - (ShapeRandomNext(rng) * 0.05 + 0.5) * Cos(c) * f.h * 0.75;
        o.Bez(x1, y1);
        o.Bez(x2, y2);
        o.Bez(x3, y3);
    }
    o.StartAtLast();
}

// The cloud and three thought bubbles from the anchor towards the centre.
void BuildCloudWithAnchor(Writer& o, const ShapeFrame& f, ShapeRandom* rng) {
    BuildCloud(o, f, rng);
    const double w = f.w, h = f.h;
    // From the anchor towards the centre: at the anchor, a sixth of the way, two fifths of the way.
    EllipseOutline(o, f.ax, f.ay, w * kBubbleHalfAxis[0], h * kBubbleHalfAxis[0], w * kBubbleInset[0],
                   h * kBubbleInset[0]);
    EllipseOutline(o, (f.ax * 5.0 + f.cx) * 0.16666666666666666, (f.ay * 5.0 + f.cy) * 0.16666666666666666,
                   w * kBubbleHalfAxis[1], h * kBubbleHalfAxis[1], w * kBubbleInset[1], h * kBubbleInset[1]);
    EllipseOutline(o, (f.ax * 3.0 + (f.cx + f.cx)) * 0.2, (f.ay * 3.0 + (f.cy + f.cy)) * 0.2, w * kBubbleHalfAxis[2],
                   h * kBubbleHalfAxis[2], w * kBubbleInset[2], h * kBubbleInset[2]);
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

ShapeFrame MakeShapeFrame(const FigureInput& in) {
    ShapeFrame f;
    f.cx = in.center_x_ss;
    f.cy = in.center_y_ss;
    f.w = in.width_ss;
    f.h = in.height_ss;
    f.sinR = in.rot_sin;
    f.cosR = in.rot_cos;
    // Turn the anchor back by the rotation, so that the constructions aim at it in their own frame and
    // placement turns it onto the point the user chose.
    const double dx = in.anchor_x_ss - f.cx;
    const double dy = in.anchor_y_ss - f.cy;
    f.ax = (dx * f.cosR + dy * f.sinR) + f.cx;
    f.ay = (dy * f.cosR - dx * f.sinR) + f.cy;
    return f;
}

void BuildStandardFigure(const FigureInput& in, const ShapeFrame& frame, ShapeRandom* rng, ShapePath* path) {
    path->count = 0;
    ShapeRandom local; // a caller without a generator of its own still gets the seeded sequence
    if (rng == nullptr) rng = &local;
    Writer o{path};
    switch (in.figure) {
    case kFigureBox: BuildBox(o, frame); break;
    case kFigureRoundBox: BuildRoundBox(o, frame, in.box_round_ss); break;
    case kFigureEllipse: BuildEllipse(o, frame); break;
    case kFigureRhomb: BuildRhomb(o, frame); break;
    case kFigureStar: BuildStar(o, frame, in.star_nodes, in.star_internal_fraction); break;
    case kFigureWowStar: BuildJitterStar(o, frame, kWow, rng); break;
    case kFigureKaboomStar: BuildJitterStar(o, frame, kKaboom, rng); break;
    case kFigureHeart: BuildHeart(o, frame); break;
    case kFigureCloud: BuildCloud(o, frame, rng); break;
    case kFigureCloudWithAnchor: BuildCloudWithAnchor(o, frame, rng); break;
    case kFigureTag: BuildTag(o, frame, in.box_round_ss); break;
    case kFigureCallout: BuildCallout(o, frame, in.box_round_ss, in.callout_width_ss); break;
    }
    // A figure that does not fit is left out whole rather than drawn in part.
    if (o.overflow) return;
    path->count = o.written - o.undrawn;
}

} // namespace tessel
