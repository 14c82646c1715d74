// Placement (turn about the centre, truncate to device pixels) and path emission.
#pragma once

#include "geometry/shape_path.h"

namespace tessel {

struct Path;

// Fills `out` (capacity at least path.count) from the ShapePath turned by the frame's rotation about
// its centre; coordinates saturate to the 32-bit range.
void PlaceShapePath(const ShapePath& path, const ShapeFrame& frame, DevicePath* out);

// Appends the points to the surface's open path by walking the type bytes. Returns false for a null
// surface.
bool PolyDrawCompat(Path* surface, const DevicePoint* points, const uint8_t* types, int32_t count,
                    bool closeBeforeMove);

} // namespace tessel
