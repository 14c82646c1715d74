// Keyframe interpolation.
#include "scene/keyframes.h"

#include <algorithm>

namespace tessel::scene {

// Finds where a time falls among keyframes and blends the values there. Locate binary-searches the
// ascending times for the surrounding pair and shapes the progress with the earlier keyframe's
// motion. ValueAt then mixes each component by that progress; hold yields 0, so the earlier value
// lasts until the next keyframe.
double ShapedProgress(Motion motion, double u) {
    switch (motion) {
    case Motion::kLinear: return u;
    case Motion::kEase: return u * u * (3.0 - 2.0 * u);
    case Motion::kHold: return 0.0;
    }
    return u;
}

Position Locate(const std::vector<double>& times_s, const std::vector<Motion>& motions, double time_s) {
    if (times_s.empty() || time_s <= times_s.front()) {
        return {};
    }
    // The first keyframe after the time; the one before it is where the segment starts.
    const size_t to = size_t(std::upper_bound(times_s.begin(), times_s.end(), time_s) - times_s.begin());
    // At or after the last time, upper_bound returns the end, so both indices are the last
    // keyframe.
    if (to == times_s.size()) {
        return {to - 1, to - 1, 0.0};
    }
    const size_t from = to - 1;
    // For keyframes at 1 and 3 and a time of 1.5, u is 0.25, which ease turns into 0.15625.
    const double u = (time_s - times_s[from]) / (times_s[to] - times_s[from]);
    return {from, to, ShapedProgress(motions[from], u)};
}

std::vector<double> ValueAt(const Track& track, double time_s) {
    const Position at = Locate(track.times_s, track.motions, time_s);
    const std::vector<double>& a = track.values[at.from];
    // At either end there is no neighbour, so the keyframe's value is returned unchanged.
    if (at.from == at.to) {
        return a;
    }
    const std::vector<double>& b = track.values[at.to];
    std::vector<double> v(a.size());
    for (size_t c = 0; c < a.size(); ++c) {
        v[c] = a[c] + (b[c] - a[c]) * at.progress;
    }
    return v;
}

} // namespace tessel::scene
