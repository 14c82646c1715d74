// The popup items of the controls, by their 1-based item numbers as the host stores them.
#pragma once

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

} // namespace tessel
