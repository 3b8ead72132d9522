#pragma once
// Internal to the reports folder: where a report's left-to-right sentence
// holds right-to-left text. The report's own phrasing is English, so every
// right-to-left letter belongs to a name or another text of the tree; each
// stretch from such a letter to the last one before the next left-to-right
// letter (with the marks that join it) is set apart as a bidirectional
// isolate, so that a life span, a number in brackets or a full stop after it
// keeps the sentence's order. The PDF layout and the HTML writer use the same
// stretches.
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace text_isolates {

// The byte ranges [first, second) of UTF-8 text that are isolates, in order.
std::vector<std::pair<std::size_t, std::size_t>> rightToLeftStretches(std::string_view text);

// A strong right-to-left character (Hebrew, Arabic and the other
// right-to-left scripts, and the right-to-left controls).
bool rightToLeft(char32_t cp);

}  // namespace text_isolates
