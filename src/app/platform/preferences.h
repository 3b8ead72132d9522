#pragma once
// The key-value preferences store: texts, flags and lists of texts. The real
// store keeps them in one JSON file that every change rewrites atomically; a
// missing or damaged file reads as an empty store.
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Preferences {
 public:
  virtual ~Preferences() = default;
  virtual std::optional<std::string> getString(const std::string& key) const = 0;
  virtual std::optional<std::vector<std::string>> getStringList(const std::string& key) const = 0;
  virtual std::optional<bool> getBool(const std::string& key) const = 0;
  // Each change returns false when it could not be stored (the value is kept
  // in memory for this run either way).
  virtual bool setString(const std::string& key, const std::string& value) = 0;
  virtual bool setStringList(const std::string& key, const std::vector<std::string>& value) = 0;
  virtual bool setBool(const std::string& key, bool value) = 0;
  virtual bool remove(const std::string& key) = 0;
};

class JsonFilePreferences : public Preferences {
 public:
  // Reads the file at `path` now; a missing, unreadable or damaged file, or a
  // value of an unexpected kind, reads as absent.
  explicit JsonFilePreferences(QString path);
  ~JsonFilePreferences() override;

  std::optional<std::string> getString(const std::string& key) const override;
  std::optional<std::vector<std::string>> getStringList(const std::string& key) const override;
  std::optional<bool> getBool(const std::string& key) const override;
  bool setString(const std::string& key, const std::string& value) override;
  bool setStringList(const std::string& key, const std::vector<std::string>& value) override;
  bool setBool(const std::string& key, bool value) override;
  bool remove(const std::string& key) override;

 private:
  struct Values;
  bool store();

  QString path_;
  std::unique_ptr<Values> values_;
};
