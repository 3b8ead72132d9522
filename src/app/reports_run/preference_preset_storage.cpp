/*
 * Adapts the preferences store to report presets, trying the kinds a value may be stored as in
 * turn and turning a refused write into an exception.
 */
#include "app/reports_run/preference_preset_storage.h"

#include <nlohmann/json.hpp>

#include "app/platform/app_errors.h"

ReportJson PreferencePresetStorage::read(std::string_view key) {
  const std::string name(key);
  // A list that is found but empty gives an empty array, not null.
  if (auto list = preferences_.getStringList(name)) {
    ReportJson out = ReportJson::array();
    for (const std::string& text : *list) out.push_back(text);
    return out;
  }
  if (auto text = preferences_.getString(name)) return ReportJson(*text);
  if (auto flag = preferences_.getBool(name)) return ReportJson(*flag);
  return nullptr;
}

void PreferencePresetStorage::writeTexts(std::string_view key, const std::vector<std::string>& texts) {
  if (!preferences_.setStringList(std::string(key), texts)) throw PlainException(kNotStored);
}
