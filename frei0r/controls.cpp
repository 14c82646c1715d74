// The frei0r parameter table and the value mappings (see controls.h for the table of mappings).
#include "frei0r/controls.h"

#include <cmath>
#include <cstdio>

#include "scene/names.h"
#include "scene/param_values.h"

namespace tessel::frei0r {

namespace {

// ---- constants ------------------------------------------------------------------------------------

// Degrees that the frei0r range 0..1 of an angle spans.
constexpr double kDegreesPerTurn = 360.0;

// ---- helpers --------------------------------------------------------------------------------------

std::string Number(double v) {
    // The "%.6g" format gives at most six significant digits, so 327.68 prints as "327.68" and
    // 0.0000001 as "1e-07"; 64 bytes hold any such text.
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// The frei0r number that stands for `user` on a slider from lo to hi.
double ToUnit(double user, double lo, double hi) {
    // A slider with hi not above lo maps every value to 0 instead of dividing by zero or by a
    // negative span. Example: user value 25 on a slider 0..100 gives (25 - 0) / 100 = 0.25.
    return hi > lo ? (user - lo) / (hi - lo) : 0.0;
}

double FromUnit(double d, double lo, double hi) {
    // This is the inverse of ToUnit, and it is not clamped. For example, d = 1.5 on a slider
    // 0..100 gives 150. ToHost then checks the result against the valid range.
    return lo + d * (hi - lo);
}

// Adds the control (or the two controls of a point) for one registered parameter.
void AddControl(const host::ParamInfo& p, std::vector<Control>& out) {
    // A fresh Control keeps f0r_type F0R_PARAM_DOUBLE, which the slider, angle and point kinds
    // never change.
    Control c;
    c.host_index = p.index;
    c.label = p.label;
    c.name = p.label;
    const PF_ParamDef& d = p.def;
    switch (d.param_type) {
    case PF_Param_CHECKBOX:
        c.kind = ControlKind::kCheckbox;
        c.f0r_type = F0R_PARAM_BOOL;
        // The default is stored as 1 or 0, so it sits clearly on either side of the 0.5 threshold
        // that ToHost and IsDefault apply.
        c.default_double = d.u.bd.dephault ? 1.0 : 0.0;
        c.explanation = p.checkbox_text.empty() ? "on (0.5 and above) or off" : p.checkbox_text;
        break;
    case PF_Param_POPUP:
        c.kind = ControlKind::kPopup;
        c.f0r_type = F0R_PARAM_STRING;
        c.popup_items = p.popup_items;
        // The registered popup default is 1-based. A default outside 1..size leaves default_string
        // empty.
        if (d.u.pd.dephault >= 1 && size_t(d.u.pd.dephault) <= p.popup_items.size()) {
            c.default_string = p.popup_items[size_t(d.u.pd.dephault) - 1];
        }
        c.explanation = "one of " + scene::ItemList(p.popup_items) + " (any letter case)";
        break;
    case PF_Param_COLOR:
        c.kind = ControlKind::kColor;
        c.f0r_type = F0R_PARAM_COLOR;
        // Each 8-bit channel is divided by 255, so Channel's round(c * 255) gives the same byte
        // back. For example, 128 becomes 0.50196, which rounds back to 128.
        c.default_color = {float(d.u.cd.dephault.red / 255.0), float(d.u.cd.dephault.green / 255.0),
                           float(d.u.cd.dephault.blue / 255.0)};
        c.explanation = "red, green, blue from 0 to 1";
        break;
    case PF_Param_FIX_SLIDER:
        c.kind = ControlKind::kFixedSlider;
        // The fixed slider's range is read from 16.16 fixed values into user units, and its
        // default is then expressed as a fraction of that range.
        c.slider_lo = host::FromFixed(d.u.fd.slider_min);
        c.slider_hi = host::FromFixed(d.u.fd.slider_max);
        c.default_double = ToUnit(host::FromFixed(d.u.fd.dephault), c.slider_lo, c.slider_hi);
        break;
    case PF_Param_SLIDER:
        c.kind = ControlKind::kIntSlider;
        c.slider_lo = d.u.sd.slider_min;
        c.slider_hi = d.u.sd.slider_max;
        c.default_double = ToUnit(d.u.sd.dephault, c.slider_lo, c.slider_hi);
        break;
    case PF_Param_ANGLE:
        c.kind = ControlKind::kAngle;
        c.slider_lo = 0;
        c.slider_hi = kDegreesPerTurn;
        // The angle's slider spans 0..360, so FromUnit gives d * 360 degrees. A default of 90
        // degrees becomes 0.25.
        c.default_double = host::FromFixed(d.u.ad.dephault) / kDegreesPerTurn;
        c.explanation = "degrees / 360 (1 is a full turn)";
        break;
    case PF_Param_POINT: {
        c.kind = ControlKind::kPointX;
        c.name = p.label + " X";
        // The registered default is divided by 100, so a default of 50 becomes 0.5.
        c.default_double = host::FromFixed(d.u.td.x_dephault) / 100.0;
        c.explanation = "horizontal position, 0 (left edge) to 1 (right edge) of the frame";
        // X is pushed first. The same Control is then reused for Y, so both keep the same
        // host_index and label and drive one host parameter. The early return skips the range and
        // explanation code below.
        out.push_back(c);
        c.kind = ControlKind::kPointY;
        c.name = p.label + " Y";
        c.default_double = host::FromFixed(d.u.td.y_dephault) / 100.0;
        c.explanation = "vertical position, 0 (top edge) to 1 (bottom edge) of the frame";
        out.push_back(c);
        return;
    }
    case PF_Param_LAYER:
        c.kind = ControlKind::kLayer;
        c.f0r_type = F0R_PARAM_STRING;
        c.explanation = "a PNG picture for the texture fill (empty: none)";
        break;
    default:
        // Nothing is added for these kinds, so they take no frei0r index and later controls move
        // up.
        return; // no value (Info strip, group markers) or a mask, which only a scene gives
    }
    if (c.kind == ControlKind::kFixedSlider || c.kind == ControlKind::kIntSlider || c.kind == ControlKind::kAngle) {
        // Only the numeric kinds get a valid range. ToHost refuses any user value outside it, even
        // one the slider itself cannot reach.
        const scene::ValueRange valid = scene::ValidRange(p);
        c.valid_lo = valid.lo;
        c.valid_hi = valid.hi;
    }
    if (c.kind == ControlKind::kFixedSlider || c.kind == ControlKind::kIntSlider) {
        // For a slider 0..100 whose valid range is 0..200, this reads "0 to 1 spans 0 to 100
        // (valid 0 to 200)".
        c.explanation = "0 to 1 spans " + Number(c.slider_lo) + " to " + Number(c.slider_hi) + " (valid " +
                        Number(c.valid_lo) + " to " + Number(c.valid_hi) + ")";
    }
    out.push_back(c);
}

std::string RangeText(const Control& c) {
    // The valid range is given in frei0r units. With valid 0..200 on slider 0..100, this reads "a
    // number from 0 to 2".
    const double lo = ToUnit(c.valid_lo, c.slider_lo, c.slider_hi);
    const double hi = ToUnit(c.valid_hi, c.slider_lo, c.slider_hi);
    return "a number from " + Number(lo) + " to " + Number(hi) + " (0 to 1 spans " + Number(c.slider_lo) + " to " +
           Number(c.slider_hi) + ")";
}

// Rounds half away from zero.
int32_t RoundInt(double v) {
    // std::round rounds half away from zero, so 2.5 gives 3 and -2.5 gives -3.
    return static_cast<int32_t>(std::round(v));
}

uint8_t Channel(float c) {
    // The caller has already checked that c lies in 0..1, so the result fits in a byte. For
    // example, 0.5 * 255 = 127.5, which rounds to 128.
    return static_cast<uint8_t>(std::lround(double(c) * 255.0));
}

} // namespace

// ---- entry points ---------------------------------------------------------------------------------

std::vector<Control> BuildControls(const host::Host* host) {
    // The filter's own two parameters are pushed first so that they always take indices 0 and 1.
    std::vector<Control> out;
    Control scene;
    scene.name = "scene";
    scene.kind = ControlKind::kScene;
    scene.f0r_type = F0R_PARAM_STRING;
    scene.explanation = "a scene file whose values, masks, keyframes and texture layers apply at the frame's "
                        "time (its input and size are ignored); empty: none";
    out.push_back(scene);
    Control unit;
    unit.name = "time unit";
    unit.kind = ControlKind::kTimeUnit;
    unit.f0r_type = F0R_PARAM_STRING;
    unit.default_string = "auto";
    unit.explanation = "unit of the host's time: \"auto\" (milliseconds in ffmpeg, else seconds), \"s\" or \"ms\"";
    out.push_back(unit);
    // A null host yields only the two parameters of the filter itself.
    if (host != nullptr) {
        for (const host::ParamInfo& p : host->params()) {
            AddControl(p, out);
        }
    }
    return out;
}

ControlValue DefaultValue(const Control& c) {
    // All three fields are copied, and later code reads only the one that matches the control's
    // f0r_type.
    ControlValue v;
    v.d = c.default_double;
    v.color = c.default_color;
    v.s = c.default_string;
    return v;
}

std::string ToHost(const Control& c, const ControlValue& v, HostValue& out) {
    switch (c.kind) {
    case ControlKind::kCheckbox:
        // Any finite number is accepted and split at 0.5 into on or off. Only NaN and infinities
        // are refused.
        if (!std::isfinite(v.d)) {
            return "expected a number, 0.5 and above for on";
        }
        out.on = v.d >= 0.5;
        return {};
    case ControlKind::kPopup:
        // Values are kept as the item's own text (the user's text is matched when set, by the
        // scene files' rule).
        for (size_t k = 0; k < c.popup_items.size(); ++k) {
            // The comparison is exact and case-sensitive. SetParam has already replaced the user's
            // text with the item's own text. Dividers are skipped so a divider's text never
            // selects anything, and the stored item is 1-based.
            if (!scene::IsDivider(c.popup_items[k]) && c.popup_items[k] == v.s) {
                out.item = static_cast<int32_t>(k + 1);
                return {};
            }
        }
        return "expected one of " + scene::ItemList(c.popup_items);
    case ControlKind::kColor: {
        const float channels[3] = {v.color.r, v.color.g, v.color.b};
        for (float ch : channels) {
            // One bad channel refuses the whole colour. NaN fails the isfinite test.
            if (!std::isfinite(ch) || ch < 0.0f || ch > 1.0f) {
                return "expected red, green and blue each from 0 to 1";
            }
        }
        out.color = PF_Pixel8{PF_MAX_CHAN8, Channel(v.color.r), Channel(v.color.g), Channel(v.color.b)};
        return {};
    }
    case ControlKind::kFixedSlider:
    case ControlKind::kIntSlider:
    case ControlKind::kAngle: {
        // Take a slider 0..100 with valid range 0..200. Then d = 1.5 gives 150, which is accepted,
        // while d = 2.5 gives 250, which is refused.
        const double user = FromUnit(v.d, c.slider_lo, c.slider_hi);
        if (!std::isfinite(user) || user < c.valid_lo || user > c.valid_hi) {
            // For angles, the valid range in the message is divided by 360 so that it reads in
            // turns, the unit the caller supplies.
            return c.kind == ControlKind::kAngle
                       ? "expected a number from " + Number(c.valid_lo / kDegreesPerTurn) + " to " +
                             Number(c.valid_hi / kDegreesPerTurn) + " (turns: 1 is 360 degrees)"
                       : "expected " + RangeText(c);
        }
        // For integer sliders, 12.5 becomes 13. Fixed sliders and angles keep the exact double.
        out.number = c.kind == ControlKind::kIntSlider ? double(RoundInt(user)) : user;
        return {};
    }
    case ControlKind::kPointX:
    case ControlKind::kPointY:
        // Positions may lie outside the frame; the limit keeps pixels inside a 16.16 number at any
        // frame size a host hands out.
        if (!std::isfinite(v.d) || std::fabs(v.d) > 2.0) {
            return "expected a fraction of the frame from -2 to 2 (0 to 1 is inside)";
        }
        out.number = v.d;
        return {};
    case ControlKind::kScene:
    case ControlKind::kTimeUnit:
    case ControlKind::kLayer:
        // These are accepted here unchecked. SetParam parses the time unit, reads the scene and
        // loads the picture.
        return {}; // strings checked where they are used
    }
    return {};
}

bool IsDefault(const Control& c, const ControlValue& v) {
    // Defaults are compared through host values, so two frei0r values that reach the same host
    // value both count as the default.
    HostValue h;
    switch (c.kind) {
    case ControlKind::kCheckbox:
        // A value that ToHost refuses, such as NaN, never counts as the default. Both 0.7 and 1.0
        // count as on.
        return ToHost(c, v, h).empty() && h.on == (c.default_double >= 0.5);
    case ControlKind::kPopup:
        // The h.item >= 1 test and the short-circuit protect the 1-based lookup when ToHost fails
        // and leaves item at 0.
        return ToHost(c, v, h).empty() && h.item >= 1 && c.popup_items[size_t(h.item) - 1] == c.default_string;
    case ControlKind::kColor: {
        HostValue d;
        ControlValue dv = DefaultValue(c);
        // Colours are compared as bytes. For example, 0.5 and 0.501 both round to 128 and so match
        // a default of 128.
        return ToHost(c, v, h).empty() && ToHost(c, dv, d).empty() && h.color.red == d.color.red &&
               h.color.green == d.color.green && h.color.blue == d.color.blue;
    }
    case ControlKind::kFixedSlider:
    case ControlKind::kAngle: {
        HostValue d;
        // Values are compared in 16.16 fixed, so a value that differs from the default by less
        // than one fixed step counts as the default.
        return ToHost(c, v, h).empty() && ToHost(c, DefaultValue(c), d).empty() &&
               host::ToFixed(h.number) == host::ToFixed(d.number);
    }
    case ControlKind::kIntSlider: {
        HostValue d;
        // Integer sliders are compared after rounding, so 12.6 and 13.4 both match a default of
        // 13.
        return ToHost(c, v, h).empty() && ToHost(c, DefaultValue(c), d).empty() && h.number == d.number;
    }
    case ControlKind::kPointX:
    case ControlKind::kPointY:
        // Points are compared as exact doubles against the stored default fraction.
        return v.d == c.default_double;
    case ControlKind::kLayer:
    case ControlKind::kScene:
        return v.s.empty();
    case ControlKind::kTimeUnit:
        // The time unit counts as default in any letter case, for example "AUTO".
        return scene::Lower(v.s) == "auto";
    }
    return true;
}

} // namespace tessel::frei0r
