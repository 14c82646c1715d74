#include "raster/path.h"

namespace tessel {

void PathBegin(Path* path) {
    path->verbs.clear();
    path->points.clear();
}

void PathMoveTo(Path* path, DevicePoint p) {
    path->verbs.push_back(PathVerb::kMove);
    path->points.push_back(p);
}

void PathLineTo(Path* path, DevicePoint p) {
    path->verbs.push_back(PathVerb::kLine);
    path->points.push_back(p);
}

void PathBezierTo(Path* path, DevicePoint c1, DevicePoint c2, DevicePoint end) {
    path->verbs.push_back(PathVerb::kCubic);
    path->points.push_back(c1);
    path->points.push_back(c2);
    path->points.push_back(end);
}

void PathCloseFigure(Path* path) {
    if (path->verbs.empty() || path->verbs.back() == PathVerb::kClose) return;
    path->verbs.push_back(PathVerb::kClose);
}

} // namespace tessel
