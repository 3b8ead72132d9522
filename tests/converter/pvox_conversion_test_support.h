#pragma once
// Readers of converted documents shared by the converter tests.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "converter/pvox_genealogy_service.h"
#include "documents/pvox_integrity.h"
#include "models/calendar_date.h"
#include "pelvox/format.h"
#include "pelvox/model.h"
#include "pelvox/parser.h"

namespace pvox_conversion_test {

// The header of a PNG picture of the given size (enough to be measured).
inline std::string png(std::uint32_t width, std::uint32_t height) {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  bytes += std::string("\0\0\0\x0dIHDR", 8);
  for (const std::uint32_t n : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((n >> shift) & 0xff));
  }
  bytes += std::string("\x08\x02\0\0\0", 5);
  return bytes;
}

// The fixed day every conversion test runs on.
inline CalendarDate fixedToday() { return CalendarDate{2024, 3, 7}; }

// The conversion of a whole GEDCOM text as "smith.ged", pictures embedded,
// on the fixed day.
inline PvoxConversionResult convert(const std::string& gedcom) {
  return PvoxGenealogyService::convertGedcom(gedcom, true, "smith.ged", {.today = fixedToday});
}

// The value at a dotted path of keys below the document's body; null when a
// step is absent.
inline pelvox::ValuePtr bodyAt(const pelvox::PelvoxDocument& document, std::string_view path) {
  const pelvox::UMap* block = pvox_integrity::pvoxBody(document.body);
  pelvox::ValuePtr value;
  while (block && !path.empty()) {
    const std::size_t dot = path.find('.');
    value = block->get(path.substr(0, dot));
    path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    block = pelvox::as<pelvox::UMap>(value);
  }
  return path.empty() ? value : nullptr;
}

// The canonical text of a value, or "<none>"; a text value as its text.
inline std::string show(const pelvox::ValuePtr& value) {
  if (!value) return "<none>";
  if (const auto text = pelvox::as<pelvox::UText>(value)) return text->text();
  return pelvox::formatValue(value);
}

// The keys of the body (or of the block at `path`) in order.
inline std::vector<std::string> keysAt(const pelvox::PelvoxDocument& document, std::string_view path = {}) {
  const pelvox::UMap* block =
      path.empty() ? pvox_integrity::pvoxBody(document.body) : pelvox::as<pelvox::UMap>(bodyAt(document, path));
  std::vector<std::string> keys;
  if (block) {
    for (const auto& entry : block->entries()) keys.push_back(entry.key.text());
  }
  return keys;
}

}  // namespace pvox_conversion_test
