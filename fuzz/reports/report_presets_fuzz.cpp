// Any value stored under the report presets' key (the bytes read as JSON, or
// taken as one stored text when they are not JSON): the store decodes each
// stored preset or skips it, never fails; a decoded preset reads back from
// its own JSON with the same options; and the list it writes back reads as
// the same presets and, written again, gives the same texts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "reports/report_options.h"

namespace {

[[noreturn]] void broken(const char* law) {
  std::fprintf(stderr, "broken: %s\n", law);
  std::abort();
}

class MemoryStorage : public ReportPresetStorage {
 public:
  ReportJson value;
  std::vector<std::string> written;
  int writes = 0;

  ReportJson read(std::string_view) override { return value; }
  void writeTexts(std::string_view, const std::vector<std::string>& texts) override {
    written = texts;
    ++writes;
    value = ReportJson::array();
    for (const std::string& text : texts) value.push_back(text);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  MemoryStorage storage;
  storage.value = ReportJson::parse(text, nullptr, /*allow_exceptions=*/false);
  if (storage.value.is_discarded()) storage.value = ReportJson::array({text});
  const ReportPresetStore store(storage);

  const std::vector<ReportPreset> saved = store.saved();
  if (store.all().size() != ReportPreset::builtIns().size() + saved.size()) broken("all is the built-ins and the saved");
  for (const ReportPreset& preset : saved) {
    if (preset.builtIn) broken("a stored preset is never built in");
    const auto again = ReportPreset::fromJson(preset.toJson());
    if (!again || again->options != preset.options || again->id != preset.id || again->name != preset.name) {
      broken("a preset reads back from its own JSON");
    }
  }

  // Written back (removing an id no preset has): the same presets, their options kept.
  store.remove("\x01 no preset has this id");
  const std::vector<ReportPreset> once = store.saved();
  if (once.size() != saved.size()) broken("writing keeps every readable preset");
  for (std::size_t i = 0; i < once.size(); ++i) {
    if (once[i].options != saved[i].options) broken("writing keeps a preset's options");
  }
  const std::vector<std::string> first = storage.written;
  store.remove("\x01 no preset has this id");
  if (storage.written != first) broken("a list once written is written the same again");
  if (store.saved() != once) broken("a list once written reads the same again");
  return 0;
}
