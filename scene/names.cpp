// Trimming, edit distance and colours.
#include "scene/names.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tessel::scene {

namespace {

// ---- tables ---------------------------------------------------------------------------------------

struct NamedColor {
    // Compared with == against the folded name in ParseColor, so an entry holding any upper-case
    // letter could never match.
    const char* name; // lower case
    // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; ParseColor shifts each one
    // down and keeps the low byte.
    uint32_t rgb;     // 0xRRGGBB
};

// The CSS colour names (CSS Color Module Level 4), "grey" spellings included.
constexpr NamedColor kNamedColors[] = {
    {"aliceblue", 0xf0f8ff}, {"antiquewhite", 0xfaebd7}, {"aqua", 0x00ffff}, {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff}, {"beige", 0xf5f5dc}, {"bisque", 0xffe4c4}, {"black", 0x000000},
    {"blanchedalmond", 0xffebcd}, {"blue", 0x0000ff}, {"blueviolet", 0x8a2be2}, {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887}, {"cadetblue", 0x5f9ea0}, {"chartreuse", 0x7fff00}, {"chocolate", 0xd2691e},
    {"coral", 0xff7f50}, {"cornflowerblue", 0x6495ed}, {"cornsilk", 0xfff8dc}, {"crimson", 0xdc143c},
    {"cyan", 0x00ffff}, {"darkblue", 0x00008b}, {"darkcyan", 0x008b8b}, {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9}, {"darkgreen", 0x006400}, {"darkgrey", 0xa9a9a9}, {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b}, {"darkolivegreen", 0x556b2f}, {"darkorange", 0xff8c00}, {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000}, {"darksalmon", 0xe9967a}, {"darkseagreen", 0x8fbc8f}, {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f}, {"darkslategrey", 0x2f4f4f}, {"darkturquoise", 0x00ced1}, {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493}, {"deepskyblue", 0x00bfff}, {"dimgray", 0x696969}, {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff}, {"firebrick", 0xb22222}, {"floralwhite", 0xfffaf0}, {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff}, {"gainsboro", 0xdcdcdc}, {"ghostwhite", 0xf8f8ff}, {"gold", 0xffd700},
    {"goldenrod", 0xdaa520}, {"gray", 0x808080}, {"green", 0x008000}, {"greenyellow", 0xadff2f},
    {"grey", 0x808080}, {"honeydew", 0xf0fff0}, {"hotpink", 0xff69b4}, {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082}, {"ivory", 0xfffff0}, {"khaki", 0xf0e68c}, {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5}, {"lawngreen", 0x7cfc00}, {"lemonchiffon", 0xfffacd}, {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080}, {"lightcyan", 0xe0ffff}, {"lightgoldenrodyellow", 0xfafad2}, {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90}, {"lightgrey", 0xd3d3d3}, {"lightpink", 0xffb6c1}, {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa}, {"lightskyblue", 0x87cefa}, {"lightslategray", 0x778899}, {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de}, {"lightyellow", 0xffffe0}, {"lime", 0x00ff00}, {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6}, {"magenta", 0xff00ff}, {"maroon", 0x800000}, {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd}, {"mediumorchid", 0xba55d3}, {"mediumpurple", 0x9370db}, {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee}, {"mediumspringgreen", 0x00fa9a}, {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585}, {"midnightblue", 0x191970}, {"mintcream", 0xf5fffa}, {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5}, {"navajowhite", 0xffdead}, {"navy", 0x000080}, {"oldlace", 0xfdf5e6},
    {"olive", 0x808000}, {"olivedrab", 0x6b8e23}, {"orange", 0xffa500}, {"orangered", 0xff4500},
    {"orchid", 0xda70d6}, {"palegoldenrod", 0xeee8aa}, {"palegreen", 0x98fb98}, {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093}, {"papayawhip", 0xffefd5}, {"peachpuff", 0xffdab9}, {"peru", 0xcd853f},
    {"pink", 0xffc0cb}, {"plum", 0xdda0dd}, {"powderblue", 0xb0e0e6}, {"purple", 0x800080},
    {"rebeccapurple", 0x663399}, {"red", 0xff0000}, {"rosybrown", 0xbc8f8f}, {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513}, {"salmon", 0xfa8072}, {"sandybrown", 0xf4a460}, {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee}, {"sienna", 0xa0522d}, {"silver", 0xc0c0c0}, {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd}, {"slategray", 0x708090}, {"slategrey", 0x708090}, {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f}, {"steelblue", 0x4682b4}, {"tan", 0xd2b48c}, {"teal", 0x008080},
    {"thistle", 0xd8bfd8}, {"tomato", 0xff6347}, {"turquoise", 0x40e0d0}, {"violet", 0xee82ee},
    {"wheat", 0xf5deb3}, {"white", 0xffffff}, {"whitesmoke", 0xf5f5f5}, {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
};

// ---- helpers --------------------------------------------------------------------------------------

int HexValue(char c) {
    // Gives the digit's value 0 to 15 in either case, so 'B' gives 11; any other character gives
    // -1, which ParseColor takes as a bad colour.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Lower-cases one byte; the cast to unsigned char keeps bytes above 127 from reaching std::tolower
// as negative values, which it does not accept.
char Fold(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

} // namespace

// ---- entry points -----------------------------------------------------------------------------------

std::string Lower(std::string text) {
    // Works on its own copy of the argument, so the caller's string is left as it was.
    for (char& c : text) c = Fold(c);
    return text;
}

std::string Trim(const std::string& text) {
    // Only spaces and tabs count as blank, so newlines and other white space stay. For "  red\t"
    // the first kept index is 2 and the last is 4, giving "red".
    const size_t first = text.find_first_not_of(" \t");
    // Empty or all-blank text has no first kept index, so it returns empty here instead of
    // reaching substr.
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Cell (i, j) of the table is the cost of turning a's first i letters into b's first j, so an
// empty a gives m and an empty b gives n.
size_t EditDistance(const std::string& a, const std::string& b) {
    // Optimal string alignment: three rows of the classic table.
    const size_t n = a.size(), m = b.size();
    // before holds row i-2, which only the swap case needs; previous holds row i-1; current is
    // filled as row i.
    std::vector<size_t> before(m + 1), previous(m + 1), current(m + 1);
    // Row 0: turning nothing into b's first j letters takes j inserts.
    for (size_t j = 0; j <= m; ++j) previous[j] = j;
    for (size_t i = 1; i <= n; ++i) {
        current[0] = i;
        for (size_t j = 1; j <= m; ++j) {
            // Letters are compared folded, so "Red" and "red" are 0 apart.
            const bool same = Fold(a[i - 1]) == Fold(b[j - 1]);
            // The cheapest of a delete from a, an insert into a, or keeping or substituting the
            // letter.
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
            // Two swapped neighbours cost one edit, so "wdith" against "width" gives 1 here
            // instead of the 2 of two substitutions.
            if (i > 1 && j > 1 && Fold(a[i - 1]) == Fold(b[j - 2]) && Fold(a[i - 2]) == Fold(b[j - 1])) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
        }
        // Rotates the rows without copying: row i-1 becomes before, row i becomes previous, and
        // the oldest row is reused as current, which the next pass overwrites entirely.
        before.swap(previous);
        previous.swap(current);
    }
    // After the last swap previous is row n, so this is the full distance; with n = 0 the loop
    // never runs and row 0 gives m.
    return previous[m];
}

std::string ClosestName(const std::string& word, const std::vector<std::string>& names) {
    // The most edits still taken as a slip is a third of the trimmed word's length, held to 1..4:
    // "Strok" (5 letters) allows 1 and "Outline Widht" (13) allows 4.
    const size_t limit = std::clamp<size_t>(Trim(word).size() / 3, 1, 4);
    std::string best;
    // Starting one above the limit means only names within the limit are taken, and the result
    // stays empty when none is.
    size_t best_distance = limit + 1;
    for (const std::string& name : names) {
        // The names themselves are not trimmed, so blanks around a name count as edits.
        const size_t d = EditDistance(Trim(word), name);
        // Strict less-than keeps the first of equally close names; a name equal to the word, at
        // distance 0, is returned too.
        if (d < best_distance) {
            best = name;
            best_distance = d;
        }
    }
    return best;
}

// `given` is trimmed first; rgba is written only when true is returned.
bool ParseColor(const std::string& given, bool allow_alpha, std::array<uint8_t, 4>& rgba) {
    const std::string text = Trim(given);
    if (!text.empty() && text[0] == '#') {
        const size_t digits = text.size() - 1;
        // The alpha forms count only with allow_alpha, so "#f008" is rejected without it.
        const bool short_form = digits == 3 || (allow_alpha && digits == 4);
        const bool long_form = digits == 6 || (allow_alpha && digits == 8);
        if (!short_form && !long_form) {
            return false;
        }
        // Alpha stays opaque unless a fourth digit group is given, because the loop below fills
        // only as many channels as there are groups.
        std::array<uint8_t, 4> out{0, 0, 0, 255};
        const size_t width = short_form ? 1 : 2;
        // One pass per channel over 3 or 4 groups of `width` digits, so c never goes past 3.
        for (size_t c = 0; c * width < digits; ++c) {
            int value = 0;
            for (size_t k = 0; k < width; ++k) {
                const int h = HexValue(text[1 + c * width + k]);
                if (h < 0) {
                    return false;
                }
                // Digits accumulate most significant first: "a0" gives 10*16 + 0 = 160.
                value = value * 16 + h;
            }
            // Multiplying a short digit by 17 repeats it: f gives 15*17 = 255 and 8 gives 136, the
            // same as ff and 88.
            out[c] = static_cast<uint8_t>(short_form ? value * 17 : value); // #f00: ff 00 00
        }
        rgba = out;
        return true;
    }
    std::string name;
    // Names match in any case: "RebeccaPurple" folds to "rebeccapurple".
    for (char c : text) name += Fold(c);
    // Fully transparent black, accepted only where alpha is allowed.
    if (allow_alpha && name == "transparent") {
        rgba = {0, 0, 0, 0};
        return true;
    }
    // A linear scan of the table in which the first equal entry wins.
    for (const NamedColor& color : kNamedColors) {
        if (name == color.name) {
            // Each shift followed by the cast to uint8_t keeps one byte: 0x663399 gives 0x66, 0x33
            // and 0x99, with alpha 255.
            rgba = {static_cast<uint8_t>(color.rgb >> 16), static_cast<uint8_t>(color.rgb >> 8),
                    static_cast<uint8_t>(color.rgb), 255};
            return true;
        }
    }
    // Neither a hex form nor a known name.
    return false;
}

} // namespace tessel::scene
