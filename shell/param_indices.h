// Parameter indices, fixed by registration order. Index 0 is the host's input layer.
#pragma once

namespace tessel {

// Each value is the position of a parameter in the host's parameter array, the same position the
// registration table in shell/params_setup.cpp gives it. Group starts and ends take positions too,
// so each group's controls lie strictly between its Start and End entries; for example, the
// Rendering group's controls are 17 to 19.
enum ParamIndex : int {
    kParamInput = 0,
    // The Info strip's events are handled only when the event's effect-window index equals this
    // value.
    kParamInfo = 1,
    kParamGeometryStart = 2,
    kParamFigurePath = 3,
    kParamStandardFigure = 4,
    kParamCenter = 5,
    kParamHorizontalSize = 6,
    kParamVerticalSize = 7,
    kParamBoxRoundSize = 8,
    kParamStarNodeCount = 9,
    kParamStarInternalSize = 10,
    kParamCalloutAnchor = 11,
    kParamCalloutWidth = 12,
    kParamRotation = 13,
    kParamBaseLayer = 14,
    kParamGeometryEnd = 15,
    kParamRenderingStart = 16,
    kParamStyle = 17,
    kParamRasterization = 18,
    kParamBlurriness = 19,
    kParamRenderingEnd = 20,
    kParamSolidStart = 21,
    kParamSolidFill = 22,
    kParamSolidColor1 = 23,
    kParamSolidColor2 = 24,
    kParamSolidColor3 = 25,
    kParamSolidColor4 = 26,
    kParamSolidFillDirection = 27,
    kParamSolidTextureLayer = 28,
    kParamSolidFillTransparency = 29,
    kParamSolidEnd = 30,
    kParamOutlineStart = 31,
    kParamOutlineFill = 32,
    kParamOutlineColor1 = 33,
    kParamOutlineColor2 = 34,
    kParamOutlineColor3 = 35,
    kParamOutlineColor4 = 36,
    kParamOutlineFillDirection = 37,
    kParamOutlineTextureLayer = 38,
    kParamOutlineFillTransparency = 39,
    kParamOutlineWidth = 40,
    kParamOutlineInnerGap = 41,
    kParamOutlineInnerLine = 42,
    kParamOutlineGap = 43,
    kParamOutlineEnd = 44,
    kParamExtrudeStart = 45,
    kParamExtrudeDistance = 46,
    kParamExtrudeCoverPress = 47,
    kParamExtrudeFill = 48,
    kParamExtrudeColor1 = 49,
    kParamExtrudeColor2 = 50,
    kParamExtrudeColor3 = 51,
    kParamExtrudeColor4 = 52,
    kParamExtrudeDirection = 53,
    kParamExtrudeFillRotation = 54,
    kParamExtrudeTextureLayer = 55,
    kParamExtrudeFillTransparency = 56,
    kParamExtrudeEnd = 57,
    kParamShadowStart = 58,
    kParamShadowDistance = 59,
    kParamShadowDirection = 60,
    kParamShadowColor = 61,
    kParamShadowTransparency = 62,
    kParamShadowBlurriness = 63,
    kParamShadowEnd = 64,
    kParamGlowStart = 65,
    kParamGlowColor = 66,
    kParamGlowTransparency = 67,
    kParamGlowRadius = 68,
    kParamGlowEnd = 69,
    // The registration table in shell/params_setup.cpp is checked at compile time to hold
    // kParamCount - 1 rows, so adding a row without a matching index here stops the build.
    kParamCount = 70, // input layer plus 69 registered parameters
};

// Popup items.
enum StandardFigure : int {
    // Popup values count from 1, so kFigureBox is item 1, and each following item is one more,
    // which makes kFigureCallout item 12.
    kFigureBox = 1, kFigureRoundBox, kFigureEllipse, kFigureRhomb, kFigureStar, kFigureWowStar,
    kFigureKaboomStar, kFigureHeart, kFigureCloud, kFigureCloudWithAnchor, kFigureTag, kFigureCallout,
};
enum Style : int {
    kStyleSolid = 1, kStyleOutline, kStyleOutlineOverWideFill, kStyleOutlineOverFill, kStyleOutlineUnderFill,
};
// The divider entries take item numbers of their own, so the values after them skip past them; for
// example, kFillThreeColorCircle is item 7 and kFillTexture is item 10.
enum FillType : int {
    kFillOneColor = 1, kFillDivider2 = 2, kFillTwoColorLinear = 3, kFillThreeColorLinear = 4,
    kFillFourColorLinear = 5, kFillDivider6 = 6, kFillThreeColorCircle = 7, kFillFourColorCircle = 8,
    kFillDivider9 = 9, kFillTexture = 10,
};

} // namespace tessel
