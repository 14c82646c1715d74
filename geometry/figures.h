// The standard figure constructions and the ShapeRandom generator of the jittered figures.
#pragma once

#include <cstdint>

#include "geometry/shape_path.h"

namespace tessel {

struct RenderSettings;

// Linear congruential generator; state lives per render call so renders are re-entrant.
struct ShapeRandom {
    uint32_t state = 0;
};
void ShapeRandomSeed(ShapeRandom* rng, uint32_t seed, int32_t skip);
double ShapeRandomNext(ShapeRandom* rng);

// The frame of the figure from the settings (anchor turned back by the rotation).
ShapeFrame MakeShapeFrame(const RenderSettings& rs);

// Builds the standard figure `figure` (popup item 1..12; any other value: an empty path) into `path`
// (capacity at least kShapeCapacity).
void BuildStandardFigure(const RenderSettings& rs, const ShapeFrame& frame, ShapeRandom* rng, ShapePath* path);

} // namespace tessel
