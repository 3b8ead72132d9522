#pragma once
// Small readers of written genealogy documents shared by the write tests.
#include <string>
#include <string_view>
#include <vector>

#include "pelvox/format.h"
#include "pelvox/parser.h"
#include "documents/pvox_genealogy_access.h"

namespace pvox_genealogy_test {

// The value at a dotted path of keys below `value`; null when a step is absent.
inline pelvox::ValuePtr valueAt(pelvox::ValuePtr value, std::string_view path) {
  while (!path.empty()) {
    const std::size_t dot = path.find('.');
    value = pvox_genealogy_reader::detail::get(value, path.substr(0, dot));
    path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
  }
  return value;
}

// The canonical text of a value, or "<none>".
inline std::string show(const pelvox::ValuePtr& value) {
  return value ? pelvox::formatValue(value) : "<none>";
}

// The canonical text of the value the Pelvox text describes.
inline std::string canonical(const std::string& valueText) {
  return pelvox::formatValue(pvox_genealogy_reader::detail::get(pelvox::parse("x " + valueText + "\n").body, "x"));
}

// The keys of a block in order (none for any other value).
inline std::vector<std::string> keysOf(const pelvox::ValuePtr& value) {
  std::vector<std::string> keys;
  if (const auto block = pvox_genealogy_reader::detail::map(value)) {
    for (const auto& entry : block->entries()) keys.push_back(entry.key.text());
  }
  return keys;
}

}  // namespace pvox_genealogy_test
