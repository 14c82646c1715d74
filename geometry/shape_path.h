// The figure before and after placement.
//
// ShapeFrame: centre, size, rotation and turned-back anchor in supersampled device units.
// ShapePath: the outline in the unrotated figure frame, doubles, with PolyDraw type bytes.
// DevicePath: the same points turned about the centre and truncated to integer device pixels.
//
// Standard figures use at most kShapeCapacity points (a 100-node star). A mask outline may need more;
// its storage is then provided by the caller, so both paths are views over caller-owned arrays.
#pragma once

#include <cstdint>

namespace tessel {

// PolyDraw type bytes.
enum : uint8_t {
    PT_CLOSEFIGURE = 1, // flag bit on a point: close the sub-figure after it
    PT_LINETO = 2,
    PT_BEZIERTO = 4,
    PT_MOVETO = 6,
};

inline constexpr int32_t kShapeCapacity = 201;

struct ShapeFrame {
    double cx = 0, cy = 0;     // centre
    double w = 0, h = 0;       // width and height
    double sinR = 0, cosR = 1; // rotation
    double ax = 0, ay = 0;     // callout anchor turned back by the rotation about the centre
};

struct ShapePath {
    double* x = nullptr;
    double* y = nullptr;
    uint8_t* type = nullptr;
    int32_t count = 0;    // points to draw
    int32_t capacity = 0; // room in x, y, type
};

struct DevicePoint {
    int32_t x, y;
};

struct DevicePath {
    DevicePoint* points = nullptr;
    uint8_t* type = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

// Fixed storage for the standard figures, living in the render call's frame.
struct ShapePathStorage {
    double x[kShapeCapacity];
    double y[kShapeCapacity];
    uint8_t type[kShapeCapacity];
    ShapePath View() { return ShapePath{x, y, type, 0, kShapeCapacity}; }
};

struct DevicePathStorage {
    DevicePoint points[kShapeCapacity];
    uint8_t type[kShapeCapacity];
    DevicePath View() { return DevicePath{points, type, 0, kShapeCapacity}; }
};

} // namespace tessel
