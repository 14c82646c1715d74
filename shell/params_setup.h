// Parameter set-up: registers the 69 parameters in their fixed order, then the custom control.
#pragma once

#include "hostapi/pf_effect.h"

namespace tessel {

// Popup item lists, split by the host at '|'. Divider items "-" count as items.
inline constexpr char kStandardFigureItems[] =
    "Box|Round Box|Ellipse|Rhomb|Star|Wow! Star|Kaboom! Star|Heart|Cloud|Cloud With Anchor|Tag|Callout";
inline constexpr char kStyleItems[] =
    "Solid|Outline|Outline Over Wide Fill|Outline Over Fill|Outline Under Fill";
inline constexpr char kFillItems[] =
    "One Color Solid Fill|-|Two Color Linear Gradient|Three Color Linear Gradient|Four Color Linear Gradient|-|"
    "Three Color Circle Gradient|Four Color Circle Gradient|-|Texture Layer Fill";

// Size of the Info strip, the custom control of parameter 1.
inline constexpr int16_t kInfoStripWidth = 1000;
inline constexpr int16_t kInfoStripHeight = 24;

// Registers every parameter with add_param (index -1, append), stops at the first refusal and returns
// its code; then registers the custom user interface, reports 70 parameters in out_data and in the
// module state, and returns register_ui's result. A missing callback gives PF_Err_INVALID_CALLBACK.
PF_Err SetUpParams(PF_InData& in_data, PF_OutData& out_data, PF_ParamList params, PF_LayerDef* output);

} // namespace tessel
