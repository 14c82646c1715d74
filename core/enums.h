// The popup items of the controls, by their 1-based item numbers as the host stores them. A host may
// hand over any integer: a value outside an enum's items is kept as it is and treated as the consumer
// documents (no figure, no fill type, and so on).
#pragma once

#include <cstdint>

namespace tessel {

enum StandardFigure : int {
    kFigureBox = 1, kFigureRoundBox, kFigureEllipse, kFigureRhomb, kFigureStar, kFigureWowStar,
    kFigureKaboomStar, kFigureHeart, kFigureCloud, kFigureCloudWithAnchor, kFigureTag, kFigureCallout,
};
enum Style : int {
    kStyleSolid = 1, kStyleOutline, kStyleOutlineOverWideFill, kStyleOutlineOverFill, kStyleOutlineUnderFill,
};
enum FillType : int {
    kFillOneColor = 1, kFillDivider2 = 2, kFillTwoColorLinear = 3, kFillThreeColorLinear = 4,
    kFillFourColorLinear = 5, kFillDivider6 = 6, kFillThreeColorCircle = 7, kFillFourColorCircle = 8,
    kFillDivider9 = 9, kFillTexture = 10,
};

// What a style draws, worked out once from the Style popup when the settings are read: nothing (a style
// below 1), the solid figure, the outline alone, or an outline with a fill (styles 3 and up).
enum class StyleGroup : int32_t { kNone = 0, kSolid = 1, kOutline = 2, kOutlineWithFill = 3 };

} // namespace tessel
