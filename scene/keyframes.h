// Values over time: where a time falls among keyframes and the value there.
//
// Between keyframes at t0 and t1 the progress is u = (t - t0) / (t1 - t0); "ease" shapes it into
// u * u * (3 - 2 * u), "hold" keeps it at 0 until t1. The value is a + (b - a) * u in double, for each
// component alike. Before the first keyframe and from the last one on, the end values hold.
#pragma once

#include <cstddef>
#include <vector>

#include "scene/scene.h"

namespace tessel::scene {

// A value of some components over time: numbers (1 component), points (2), colours (3), mask
// outlines (6 per vertex), or an item picked by keyframe (hold-only kinds: no components).
struct Track {
    std::vector<double> times_s;             // strictly ascending, at least one
    std::vector<Motion> motions;             // how each keyframe moves on to the next
    std::vector<std::vector<double>> values; // the same number of components in each
};

// Where `time_s` falls: the keyframe at or before it (`from`, 0 before the first), the one after it
// (`to`, equal to `from` at the ends) and the shaped progress between them.
struct Position {
    size_t from = 0, to = 0;
    double progress = 0;
};

double ShapedProgress(Motion motion, double u);
Position Locate(const std::vector<double>& times_s, const std::vector<Motion>& motions, double time_s);
// The components at `time_s`: a + (b - a) * progress each.
std::vector<double> ValueAt(const Track& track, double time_s);

} // namespace tessel::scene
