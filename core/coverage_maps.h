// CoverageMaps: the separated mask planes as the compositor reads them. Per output pixel, how many of
// its s x s mask pixels are set (0..64). Built by the rasterizer, counted by the compositor
// (composite/coverage_row.h).
#pragma once

#include <cstdint>

namespace tessel {

struct CoverageMaps {
    const uint8_t* fill = nullptr;      // mask bit buffers after separation
    const uint8_t* outline = nullptr;
    const uint8_t* extrusion = nullptr;
    int64_t row_bytes = 0;              // R, bytes of a mask row
    int32_t ss_per_px = 1;              // s, mask pixels per output pixel along each axis (1 or 8)
    int32_t width_px = 0, height_px = 0; // W x H output pixels
    bool outline_in_use = false;        // style group is not 1
    bool extrusion_in_use = false;      // extrusion enabled
    // Output pixels outside [reach_left, reach_right) x [reach_top, reach_bottom) have coverage 0 in
    // every map (clipped to the frame).
    int32_t reach_left = 0, reach_top = 0, reach_right = 0, reach_bottom = 0;
    // Where known (plane_boxes_known), each plane's own box (fill, outline, extrusion): output pixels
    // outside [left, right) x [top, bottom) have coverage 0 in that plane. Otherwise the reach stands
    // for every plane.
    struct PlaneBox {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
    };
    PlaneBox plane_box[3] = {};
    bool plane_boxes_known = false;
    // The fill and the outline kept apart as they are counted rather than in the planes: with 0 the fill
    // counts only its bits the outline does not hold (fill AND NOT outline), with 1 the outline only its
    // bits the fill does not hold; -1 each plane counts as it is. Needs plane_boxes_known: the other plane
    // is read only inside its own box, and outside it holds nothing.
    int32_t minus_role = -1;
};

} // namespace tessel
