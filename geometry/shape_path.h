// The figure before and after placement.
//
// ShapeFrame: centre, size, rotation and turned-back anchor in supersampled device units.
// ShapePath: the outline in the unrotated figure frame, doubles, with PolyDraw type bytes.
// DevicePath (core/device_path.h): the same points turned about the centre and truncated to integer
// device pixels.
//
// Standard figures use at most kShapeCapacity points (a 100-node star). A mask outline may need more;
// its storage is then provided by the caller, so both paths are views over caller-owned arrays.
#pragma once

#include <cstdint>

#include "core/device_path.h"

namespace tessel {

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

// Fixed storage for the standard figures, living in the render call's frame.
struct ShapePathStorage {
    double x[kShapeCapacity];
    double y[kShapeCapacity];
    uint8_t type[kShapeCapacity];
    ShapePath View() { return ShapePath{x, y, type, 0, kShapeCapacity}; }
};

} // namespace tessel
