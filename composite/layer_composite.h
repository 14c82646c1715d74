// Layer compositing: one pass's coverage and fills merged into its destination.
#pragma once

#include <cstddef>
#include <cstdint>

#include "composite/fill_evaluator.h"
#include "composite/scratch_box.h"
#include "core/image.h"

namespace tessel {

struct CoverageMaps;

// What the compositing needs of the settings.
struct CompositePlan {
    bool deep = false;             // 16-bit pixels
    bool evaluate_outline = false; // outline with fill: the outline's own fill is evaluated (else colour 1)
    // Only the opacities of the destination are made exact (its colours are left unspecified), for a
    // destination whose colours nobody reads: the shadow's and the glow's scratch world.
    bool opacity_only = false;
    // The destination's pixels inside the reach are made transparent black before the composite, row
    // by row as it goes (for a scratch world, instead of clearing it beforehand; for the output frame,
    // instead of clearing it whole before the composite writes it again).
    bool clear_first = false;
    // With clear_first: those pixels take this image's pixel at the same place in the frame instead of
    // transparent black (the base image laid into the output frame as the composite goes, so that each
    // pixel of the reach is written once). An image of the destination's depth that covers the frame
    // (at least the maps' W x H); null: transparent black.
    const ImageView* base = nullptr;
    // The 128-bit ways only, even where the processor has 256-bit lanes (the same pixels; for tests
    // that compare the two).
    bool baseline_lanes = false;
    // With opacity_only: the destination is an opacity plane, each pixel its opacity alone in one channel
    // of the depth (uint8_t or uint16_t) in rows of the view's row_bytes, a quarter of a world's bytes.
    // Every pixel of the reach is written, as clear_first does, with the opacity the composite gives
    // over transparent black (clear_first and base are not read).
    bool opacity_plane = false;
};

// The one merge: alphas add up to MAX, colours are the alpha-weighted mean.
void AccumulatePixel8(Pixel8* dst, Pixel8 src);
void AccumulatePixel16(Pixel16* dst, Pixel16 src);
inline void AccumulatePixel(Pixel8* dst, Pixel8 src) { AccumulatePixel8(dst, src); }
inline void AccumulatePixel(Pixel16* dst, Pixel16 src) { AccumulatePixel16(dst, src); }

// The coverages of the reach counted once for every pass that composites: for each output row of the
// box, the fill's, the outline's and the extrusion's coverage (0..64) of each pixel, one row of
// `width` bytes after the other. A render that composites more than once reads these bytes instead of
// counting the mask planes again.
// Each fill may be kept as well: its pixels over the box (rows of `width` Pixel8 or Pixel16, as `deep`
// says) wherever its coverage is above 0, for fills whose pixels depend on the position alone.
struct CoverageCounts {
    uint8_t* bytes = nullptr; // 3 * width * height
    int32_t left = 0, top = 0, width = 0, height = 0;
    const void* fill_pixels[3] = {}; // solid, outline, extrusion; null: each pass evaluates the fill
    bool deep = false;
};

// The bytes CountCoverage needs for these maps: their reach within the frame, 3 bytes a pixel; 0 when
// there is nothing to count or the maps are unusable.
size_t CoverageCountsBytes(const CoverageMaps& maps);

// Counts the maps' coverage into `memory` (CoverageCountsBytes(maps) bytes) and describes it in *counts.
void CountCoverage(const CoverageMaps& maps, uint8_t* memory, CoverageCounts* counts);

// Whether a fill is worth keeping in the counts: a gradient, whose pixels depend on the position
// alone and cost the most to evaluate (a texture is sampled afresh by every pass).
bool FillWorthKeeping(const FillDescription& fill);

// The bytes KeepFill needs for one fill over the counted box.
size_t KeptFillBytes(const CoverageCounts& counts, bool deep);

// Evaluates fill `role` (0 solid, 1 outline, 2 extrusion) into `memory` (KeptFillBytes) wherever its
// counted coverage is above 0, and records it in the counts.
void KeepFill(const FillDescription& fill, int32_t role, bool deep, void* memory, CoverageCounts* counts);

// The part of the frame a composite into `dest` at `origin` writes and, with clear_first, lays first:
// the maps' reach within the frame and the destination, in frame pixels. Empty when the composite writes
// nothing (nothing in reach, or maps it cannot read).
ScratchBox CompositeBox(const CoverageMaps& maps, const ImageView& dest, ScratchOrigin origin = {});

// fills: solid, outline, extrusion. The destination lies at `origin` in the frame (a scratch image that
// covers part of it; the output frame at (0, 0)); writes are clipped to its own size.
// With `counts` (from CountCoverage over the same maps) the coverages are read from there.
void CompositePass(const CoverageMaps& maps, const CompositePlan& plan, const FillDescription fills[3],
                   ImageView* dest, ScratchOrigin origin = {}, const CoverageCounts* counts = nullptr);

} // namespace tessel
