// Names as people type them: trimming, edit distance, the closest name, colours.
#include "scene/names.h"

#include <gtest/gtest.h>

namespace tessel::scene {
namespace {

TEST(SceneNames, ClosestNameCatchesSlipsAndNothingElse) {
    const std::vector<std::string> labels = {"Standard Figure", "Outline Width", "Solid Color", "Style",
                                             "Solid Fill", "Shadow Distance"};
    struct Case {
        const char* typed;
        const char* expected; // "" for no suggestion
    };
    const Case cases[] = {
        {"Standard Figur", "Standard Figure"}, // a letter missing
        {"Outline Widht", "Outline Width"},    // two letters swapped
        {"Solid Colour", "Solid Color"},       // the other spelling
        {"solid color", "Solid Color"},        // letter case is no edit
        {"  Style ", "Style"},                 // spaces around are no edit
        {"Styel", "Style"},
        {"Colour", ""},                        // too far from every label
        {"Shadow", ""},
        {"Glow Radius", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClosestName(c.typed, labels), c.expected) << c.typed;
    }
    EXPECT_EQ(EditDistance("abc", "acb"), 1u);
    EXPECT_EQ(EditDistance("", "abc"), 3u);
    EXPECT_EQ(Trim(" \tOutline Width \t"), "Outline Width");
}

TEST(SceneNames, ColoursAsCssWritesThem) {
    struct Case {
        const char* text;
        bool allow_alpha;
        bool ok;
        std::array<uint8_t, 4> rgba;
    };
    const Case cases[] = {
        {"#f00", false, true, {255, 0, 0, 255}},
        {"#1a2", false, true, {0x11, 0xaa, 0x22, 255}},
        {"#3366ff", false, true, {0x33, 0x66, 0xff, 255}},
        {" #3366FF ", false, true, {0x33, 0x66, 0xff, 255}},
        {"red", false, true, {255, 0, 0, 255}},
        {"RebeccaPurple", false, true, {0x66, 0x33, 0x99, 255}},
        {"grey", false, true, {128, 128, 128, 255}},
        {"#10203040", true, true, {0x10, 0x20, 0x30, 0x40}},
        {"#f008", true, true, {255, 0, 0, 0x88}},
        {"transparent", true, true, {0, 0, 0, 0}},
        {"#10203040", false, false, {}}, // a control's colour has no alpha
        {"transparent", false, false, {}},
        {"#12g456", false, false, {}},
        {"#12345", true, false, {}},
        {"reddish", false, false, {}},
        {"", false, false, {}},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 4> rgba{1, 2, 3, 4};
        EXPECT_EQ(ParseColor(c.text, c.allow_alpha, rgba), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(rgba, c.rgba) << c.text;
        }
    }
}

} // namespace
} // namespace tessel::scene
