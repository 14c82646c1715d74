// The standard figure constructions and the ShapeRandom generator of the jittered figures.
#pragma once

#include <cstdint>

#include "core/enums.h"
#include "geometry/shape_path.h"

namespace tessel {

// What the constructions need of the parameters, in supersampled device units.
struct FigureInput {
    StandardFigure figure = kFigureWowStar;  // any other value than the twelve items: no figure
    double center_x_ss = 0, center_y_ss = 0;
    double width_ss = 0, height_ss = 0;
    double rot_sin = 0, rot_cos = 1;          // the figure's rotation
    double anchor_x_ss = 0, anchor_y_ss = 0;  // callout anchor as the user placed it (not turned back)
    double box_round_ss = 0;                  // corner size of the boxes, the tag and the callout
    int32_t star_nodes = 5;                   // Star: tips, taken as at most kMaxStarNodes
    double star_internal_fraction = 0.25;     // Star: notch radius as a fraction of the size
    double callout_width_ss = 0;              // Callout: width of the pointer's base
};

// The most tips a Star has: 2 * 100 + 1 points fill the fixed path exactly.
inline constexpr int32_t kMaxStarNodes = 100;
static_assert(2 * kMaxStarNodes + 1 == kShapeCapacity);

// Linear congruential generator; state lives per render call so renders are re-entrant.
struct ShapeRandom {
    uint32_t state = 0;
};
void ShapeRandomSeed(ShapeRandom* rng, uint32_t seed, int32_t skip);
double ShapeRandomNext(ShapeRandom* rng);

// The frame of the figure (anchor turned back by the rotation).
ShapeFrame MakeShapeFrame(const FigureInput& input);

// Builds the standard figure into `path`. A figure outside the twelve items, a star without nodes, or
// a figure that does not fit the path's capacity gives an empty path (count 0).
void BuildStandardFigure(const FigureInput& input, const ShapeFrame& frame, ShapeRandom* rng, ShapePath* path);

} // namespace tessel
