/*
 * Holds the preferences as one JSON object in memory, loaded once by the constructor and written
 * out whole after each change. Getters look only at memory. Setters and `remove` change the object
 * first and then return the result of `store`, so after a failed write memory is ahead of the file
 * until a later store succeeds.
 */
#include "app/platform/preferences.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <nlohmann/json.hpp>

#include "app/platform/data_files.h"

// Starts as an object, not null, so lookups work without a file; the ordered kind keeps keys in
// insertion order across rewrites.
struct JsonFilePreferences::Values {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
};

JsonFilePreferences::JsonFilePreferences(QString path) : path_(std::move(path)), values_(std::make_unique<Values>()) {
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) return;
  // Asks for one byte over the limit, so an oversized file shows by its length and leaves the
  // store empty.
  const QByteArray bytes = file.read(data_files::kMaxReadBytes + 1);
  if (bytes.size() > data_files::kMaxReadBytes) return;
  try {
    auto parsed = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd());
    if (parsed.is_object()) values_->object = std::move(parsed);
  } catch (const nlohmann::json::exception&) {
    // A damaged file reads as an empty store; the next change replaces it.
  }
}

// Defined here, where `Values` is complete, as the `unique_ptr` needs to delete it.
JsonFilePreferences::~JsonFilePreferences() = default;

std::optional<std::string> JsonFilePreferences::getString(const std::string& key) const {
  const auto it = values_->object.find(key);
  if (it == values_->object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::vector<std::string>> JsonFilePreferences::getStringList(const std::string& key) const {
  const auto it = values_->object.find(key);
  if (it == values_->object.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> list;
  for (const auto& item : *it) {
    // One item that is not a text makes the whole list absent, not shorter.
    if (!item.is_string()) return std::nullopt;
    list.push_back(item.get<std::string>());
  }
  return list;
}

std::optional<bool> JsonFilePreferences::getBool(const std::string& key) const {
  const auto it = values_->object.find(key);
  if (it == values_->object.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

bool JsonFilePreferences::setString(const std::string& key, const std::string& value) {
  values_->object[key] = value;
  return store();
}

bool JsonFilePreferences::setStringList(const std::string& key, const std::vector<std::string>& value) {
  values_->object[key] = value;
  return store();
}

bool JsonFilePreferences::setBool(const std::string& key, bool value) {
  values_->object[key] = value;
  return store();
}

bool JsonFilePreferences::remove(const std::string& key) {
  values_->object.erase(key);
  return store();
}

bool JsonFilePreferences::store() {
  // Texts that are not UTF-8 are written with U+FFFD rather than failing the
  // whole store.
  const std::string text = values_->object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  try {
    QDir().mkpath(QFileInfo(path_).absolutePath());
    data_files::writeFileAtomically(path_.toStdString(), text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
