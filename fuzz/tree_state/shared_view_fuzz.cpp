// Any bytes read as a shared-view file give a tree or SharedViewFormatError;
// nothing else escapes. A tree that was read encodes, and the file it gives
// reads back into a tree that encodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "tree_state/shared_view.h"

namespace {

[[noreturn]] void broken(const char* law, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", law, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  GedcomDocument tree;
  try {
    tree = SharedView::decode(bytes, "Fuzzed");
  } catch (const SharedViewFormatError&) {
    return 0;
  } catch (const std::exception& e) {
    broken("decode threw something other than a format error", e.what());
  }
  try {
    const std::string encoded = SharedView::encode(tree, "Fuzzed");
    const GedcomDocument again = SharedView::decode(encoded, "Fuzzed");
    if (SharedView::encode(again, "Fuzzed") != encoded) broken("round trip", encoded);
    if (again.nextIndiNum() != tree.nextIndiNum() || again.nextFamNum() != tree.nextFamNum()) {
      broken("counters", encoded);
    }
    // Every person is visible in the shared view under overrides-free rules
    // that show everyone; cutting to them keeps them all.
    const PersonVisibility everyone(PersonAudience::everyone, PersonAudience::everyone);
    const PersonIdSet ids = SharedView::visibleIds(again, everyone, ViewLevel::public_, {}, 2026);
    if (ids.size() != again.individuals().size()) broken("visible", encoded);
    (void)SharedView::pictures(SharedView::cut(again, ids));
  } catch (const std::exception& e) {
    broken("a decoded tree failed to encode, read back or cut", e.what());
  }
  return 0;
}
