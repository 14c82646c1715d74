// Names as people type them, for every client of the scene library: spaces trimmed, the closest
// known name suggested for a typing slip, and colours as CSS writes them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tessel::scene {

// `text` without spaces and tabs at either end.
std::string Trim(const std::string& text);
// `text` with its ASCII letters in lower case.
std::string Lower(std::string text);

// Edits (insert, delete, substitute, swap two neighbours) between two names, ignoring letter case.
size_t EditDistance(const std::string& a, const std::string& b);

// The name of `names` closest to `word` when near enough to be a slip (a third of the word's length,
// at least one edit and at most four), else "". Ties go to the earlier name.
std::string ClosestName(const std::string& word, const std::vector<std::string>& names);

// A colour as written: "#rgb", "#rrggbb", a CSS colour name ("red", "RebeccaPurple") and, with
// `allow_alpha`, "#rgba", "#rrggbbaa" and "transparent". Spaces around are ignored. Without alpha
// the colour is opaque. False when it is none of these.
bool ParseColor(const std::string& text, bool allow_alpha, std::array<uint8_t, 4>& rgba);

} // namespace tessel::scene
