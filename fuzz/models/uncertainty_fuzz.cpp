// Any bytes either read as an importer's uncertainty file or are refused with
// UncertaintyFileError by the reader the review uses; nothing else escapes. Every
// derived value the review screen and the tree state read of a document that
// was read is either given or refused the same way.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "models/uncertainty.h"
#include "models/uncertainty_file.h"

namespace {

[[noreturn]] void broken(const char* law, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", law, detail.c_str());
  std::abort();
}

// Runs a getter that may refuse a value of the wrong type; anything else it
// throws is a fault.
template <typename Getter>
void read(const char* what, Getter getter) {
  try {
    (void)getter();
  } catch (const UncertaintyFormatException&) {
  } catch (const std::exception& e) {
    broken(what, e.what());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  UncertaintyDoc doc;
  try {
    doc = uncertainty_file::read(bytes);
  } catch (const UncertaintyFileError&) {
    return 0;
  } catch (const std::exception& e) {
    broken("reading the file failed with a foreign exception", e.what());
  }

  for (const UncertaintyItem& item : doc.items()) {
    read("subjectIndividualId", [&] { return item.subjectIndividualId(); });
    read("deathIndividualId", [&] { return item.deathIndividualId(); });
    read("marriageFamilyId", [&] { return item.marriageFamilyId(); });
    (void)item.isApplicable();
    (void)uncertainty_file::percent(item.score());
    for (const Candidate& candidate : item.candidates()) {
      read("individualId", [&] { return candidate.individualId(); });
      read("familyId", [&] { return candidate.familyId(); });
      read("name", [&] { return candidate.name(); });
      read("birth", [&] { return candidate.birth(); });
      read("marriage", [&] { return candidate.marriage(); });
      read("children", [&] { return candidate.children(); });
      read("summaryLine", [&] { return candidate.summaryLine(); });
    }
  }
  return 0;
}
