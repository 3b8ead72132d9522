#pragma once
// The report presets' storage over the preferences store.
#include "app/platform/preferences.h"
#include "reports/report_options.h"

class PreferencePresetStorage : public ReportPresetStorage {
 public:
  // Said when the preferences could not store the presets.
  static constexpr const char* kNotStored = "The presets could not be stored.";

  explicit PreferencePresetStorage(Preferences& preferences) : preferences_(preferences) {}
  // A list of texts, a text or a flag as stored; null when absent.
  ReportJson read(std::string_view key) override;
  // Stores the list; throws PlainException `kNotStored` when the store fails.
  void writeTexts(std::string_view key, const std::vector<std::string>& texts) override;

 private:
  Preferences& preferences_;
};
