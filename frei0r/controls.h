// The filter's frei0r parameters: the table built from the controls the plug-in registers, and the
// mapping of every frei0r value onto a host value and back.
//
// Parameters 0 and 1 are the filter's own ("scene", "time unit"). The effect's controls follow in
// registration order, named by their registered labels. Controls without a value of their own (the
// Info strip, group markers) and "Figure Path" (masks come from the scene) have no frei0r parameter;
// a point becomes two doubles, "<label> X" and "<label> Y".
//
// Mappings (frei0r value -> host value; the reverse is what f0r_get_param_value hands back):
//   checkbox         bool: 0.5 and above is on (MLT interpolates booleans)   on -> 1, off -> 0
//   popup            string: an item's text, any letter case; dividers refused  item -> its text
//   colour           colour: each channel round(c * 255), c in 0..1            v -> v / 255
//   fixed slider     double: lo + d * (hi - lo) over the slider range lo..hi; beyond 0..1 it
//                    extends to the valid range, anything further is refused    (v - lo) / (hi - lo)
//   integer slider   as the fixed slider, rounded half away from zero
//   angle            double: d * 360 degrees                                    deg / 360
//   point X / Y      double: d * frame width / height in pixels                 px / size
//   texture layer    string: a PNG path (empty: none)                           the path
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frei0r/frei0r_api.h"

#include "host/host.h"

namespace tessel::frei0r {

enum class ControlKind {
    kScene,     // the scene file (filter's own)
    kTimeUnit,  // "auto", "s" or "ms" (filter's own)
    kCheckbox,
    kPopup,
    kColor,
    kFixedSlider,
    kIntSlider,
    kAngle,
    kPointX,
    kPointY,
    kLayer,
};

// One frei0r parameter.
struct Control {
    std::string name;        // frei0r name: the registered label, "<label> X", "scene", ...
    std::string explanation; // what the value means, with its mapping
    int f0r_type = F0R_PARAM_DOUBLE;
    ControlKind kind = ControlKind::kScene;
    int32_t host_index = 0;  // the registered parameter (0 for the filter's own)
    std::string label;       // the registered label
    // Sliders: the slider range lo..hi that 0..1 spans, and the valid range, in user units.
    double slider_lo = 0, slider_hi = 1, valid_lo = 0, valid_hi = 1;
    std::vector<std::string> popup_items; // as registered, dividers included
    // The frei0r value of the registered default.
    double default_double = 0;
    f0r_param_color_t default_color{0, 0, 0};
    std::string default_string;
};

// A frei0r value of a control, as last accepted.
struct ControlValue {
    double d = 0;                   // bool, double
    f0r_param_color_t color{0, 0, 0};
    std::string s;                  // string
};

// The table of every frei0r parameter from the parameters `host` registered. `plugin_loaded` false
// gives only the filter's own two parameters.
std::vector<Control> BuildControls(const host::Host* host);

// The control's value at its registered default.
ControlValue DefaultValue(const Control& c);

// The host value a frei0r value stands for, ready for the host's setters.
struct HostValue {
    double number = 0;  // sliders and angles in user units; point coordinate as a fraction of the frame
    int32_t item = 0;   // popup item, 1-based
    bool on = false;    // checkbox
    PF_Pixel8 color{};  // colour (alpha left 255)
};

// Converts `v` for control `c`. Returns an empty string and fills `out`, or the reason the value is
// refused ("expected ..."), naming what would have been accepted.
std::string ToHost(const Control& c, const ControlValue& v, HostValue& out);

// True when `v` stands for the registered default (the control then leaves the scene's value alone).
bool IsDefault(const Control& c, const ControlValue& v);

} // namespace tessel::frei0r
