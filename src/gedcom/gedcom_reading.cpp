// The sentence about the records a reading renamed, and the decoding of a
// file's bytes. The reading itself is made by the GEDCOM reader
// (gedcom_service.cpp).
#include "gedcom/gedcom_reading.h"

#include <unordered_set>

#include "base/numbers.h"
#include "base/text_decoding.h"

std::string GedcomReading::decodeFile(std::string_view bytes) {
  constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  const bool marked = bytes.starts_with(kUtf8Mark) || bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
  std::string text = base::decodeText(bytes);
  if (marked && !text.starts_with(kUtf8Mark)) text.insert(0, kUtf8Mark);
  return text;
}

std::optional<std::string> GedcomReading::notice() const {
  if (renamed.empty()) return std::nullopt;
  if (renamed.size() == 1) {
    const Renamed& only = renamed.front();
    return "This file uses the xref " + only.xref + " for two records. Both are kept: the later one as " +
           only.keptAs + ", and links to " + only.xref + " go to the first.";
  }
  // The repeated xrefs, each once, the first few by name.
  constexpr std::size_t kNamed = 5;
  std::vector<std::string_view> named;
  std::unordered_set<std::string_view> repeated;
  for (const Renamed& record : renamed) {
    if (repeated.insert(record.xref).second && named.size() < kNamed) named.push_back(record.xref);
  }
  std::string text = "This file uses the same xref for more than one record: ";
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (i > 0) text += ", ";
    text += named[i];
  }
  if (repeated.size() > named.size()) text += " and " + base::formatUInt(repeated.size() - named.size()) + " more";
  text += ". Every record is kept: each later one under a new xref, and links go to the first.";
  return text;
}
