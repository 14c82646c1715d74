// DevicePath: the figure as the drawing stages receive it, integer points in supersampled device pixels
// with PolyDraw type bytes. Built by the geometry stage, read by the rasterizer.
//
// Standard figures use at most kShapeCapacity points (a 100-node star). A mask outline may need more;
// its storage is then provided by the caller, so paths are views over caller-owned arrays.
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

// Points of the largest standard figure.
inline constexpr int32_t kShapeCapacity = 201;

struct DevicePoint {
    int32_t x, y;
};

struct DevicePath {
    DevicePoint* points = nullptr;
    uint8_t* type = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

// Fixed storage for a standard figure's DevicePath, living in the render call's frame.
struct DevicePathStorage {
    DevicePoint points[kShapeCapacity];
    uint8_t type[kShapeCapacity];
    DevicePath View() { return DevicePath{points, type, 0, kShapeCapacity}; }
};

} // namespace tessel
