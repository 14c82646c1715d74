// Placement: the ShapePath turned about the centre and truncated to device pixels.
#pragma once

#include "geometry/shape_path.h"

namespace tessel {

// Fills `out` (capacity at least path.count) from the ShapePath turned by the frame's rotation about
// its centre; coordinates saturate to the 32-bit range.
void PlaceShapePath(const ShapePath& path, const ShapeFrame& frame, DevicePath* out);

} // namespace tessel
