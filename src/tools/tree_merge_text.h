#pragma once
// Tools-internal: the text rules of the tree merge, shared by the matching
// (tree_merge_service.cpp) and the apply (tree_merge_apply.cpp).
#include <string>
#include <string_view>

namespace tree_merge_text {

// Every word capitalised: each run of letters (with their marks) that holds
// no digit and no "_" gets its first letter upper-cased and the rest
// lower-cased; other runs and every other character stay. "o'neill" →
// "O'Neill", "münchen" → "München", "5th" stays "5th".
std::string toPascalCase(std::string_view text);

// The canonical form of a name for matching: transliterated to Latin, then
// to ASCII, lower-cased, and everything but a–z and 0–9 removed ("Müller" →
// "muller", "Иван" → "ivan"). ASCII names skip the transliteration. Safe to
// call from any thread.
std::string canonicalName(std::string_view name);

// The trimmed text (Unicode white space).
std::string trimmed(std::string_view text);

}  // namespace tree_merge_text
