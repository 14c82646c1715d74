// The records each stage receives, made from the settings: every style rule and unit conversion of a
// stage's inputs is worked out here, once, so no stage reads RenderSettings.
#pragma once

#include "composite/blur.h"
#include "composite/layer_composite.h"
#include "core/settings.h"
#include "geometry/figures.h"
#include "raster/coverage.h"
#include "raster/draw_pass.h"
#include "raster/sweep.h"

namespace tessel {

FigureInput FigureInputOf(const RenderSettings& rs);
DrawPlan DrawPlanOf(const RenderSettings& rs);
SweepPlan SweepPlanOf(const RenderSettings& rs);
CoveragePlan CoveragePlanOf(const RenderSettings& rs);
CompositePlan CompositePlanOf(const RenderSettings& rs);

// Tent radii in output pixels: each blur amount (full-size layer pixels) scaled by the host's
// downsampling and rounded up; the figure's own radius is 0 unless "Blurriness" is above 0.
BlurRadii ComputeBlurRadii(const RenderSettings& rs);
BlurInput BlurInputOf(const RenderSettings& rs);

} // namespace tessel
