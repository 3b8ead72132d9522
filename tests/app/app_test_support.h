#pragma once
// Fakes and fixtures of the Qt layer's tests: scripted file dialogs, a
// temporary folder, a provider with its preferences file.
#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/app_errors.h"
#include "app/platform/file_dialogs.h"
#include "app/open_tree/gedcom_provider.h"
#include "app/platform/preferences.h"

namespace app_test {

// Answers each dialog with the next scripted answer (none when the script
// is empty) and records what it was asked.
class FakeFileDialogs : public FileDialogs {
 public:
  std::deque<std::optional<PickedFile>> picks;
  std::deque<std::optional<std::string>> saves;
  struct SaveAsk {
    std::string title;
    std::string proposedName;
    std::vector<std::string> extensions;
  };
  std::vector<SaveAsk> saveAsks;
  int pickAsks = 0;

  QCoro::Task<std::optional<PickedFile>> pickFile(QString, QStringList) override {
    ++pickAsks;
    std::optional<PickedFile> next;
    if (!picks.empty()) {
      next = picks.front();
      picks.pop_front();
    }
    co_return next;
  }
  QCoro::Task<std::optional<std::string>> saveFile(QString title, QString proposedName, QStringList extensions) override {
    SaveAsk ask{title.toStdString(), proposedName.toStdString(), {}};
    for (const QString& e : extensions) ask.extensions.push_back(e.toStdString());
    saveAsks.push_back(ask);
    std::optional<std::string> next;
    if (!saves.empty()) {
      next = saves.front();
      saves.pop_front();
    }
    co_return next;
  }
};

// Scripted answers to the application-wide "Replace the file?" while it
// lives (none left: keep the file), and the names it was asked about.
struct ReplaceAnswers {
  std::deque<bool> answers;
  std::vector<std::string> asked;
  file_dialogs::ReplaceQuestion before = file_dialogs::replaceQuestion();

  ReplaceAnswers() {
    file_dialogs::replaceQuestion() = [this](QString fileName) { return answer(fileName.toStdString()); };
  }
  ~ReplaceAnswers() { file_dialogs::replaceQuestion() = before; }
  ReplaceAnswers(const ReplaceAnswers&) = delete;
  ReplaceAnswers& operator=(const ReplaceAnswers&) = delete;

 private:
  QCoro::Task<bool> answer(std::string fileName) {
    asked.push_back(std::move(fileName));
    bool replace = false;
    if (!answers.empty()) {
      replace = answers.front();
      answers.pop_front();
    }
    co_return replace;
  }
};

// The StateError message a task ends with, or none when it succeeds. The
// task is awaited inside a coroutine: QCoro::waitFor does not return when the
// task it waits for throws.
template <typename T>
QCoro::Task<std::optional<std::string>> stateErrorOfTask(QCoro::Task<T> task) {
  try {
    co_await std::move(task);
  } catch (const StateError& e) {
    co_return e.message();
  }
  co_return std::nullopt;
}

template <typename T>
std::optional<std::string> stateErrorOf(QCoro::Task<T> task) {
  return QCoro::waitFor(stateErrorOfTask(std::move(task)));
}

inline std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeAll(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A provider over fake dialogs and a real preferences file in a fresh folder.
struct ProviderFixture {
  QTemporaryDir tmp;
  std::filesystem::path dir{tmp.path().toStdString()};
  std::unique_ptr<JsonFilePreferences> prefs = std::make_unique<JsonFilePreferences>(tmp.filePath("prefs.json"));
  FakeFileDialogs dialogs;
  int notifications = 0;
  std::unique_ptr<GedcomProvider> provider;

  explicit ProviderFixture(ConvertDocumentFunction convert = {}) {
    provider = std::make_unique<GedcomProvider>(GedcomProvider::Services{
        .preferences = prefs.get(),
        .dialogs = &dialogs,
        .convertDocument = std::move(convert),
        .pauseAfterPick = std::chrono::milliseconds(0),
        .today = [] { return CalendarDate{2024, 5, 1}; },
    });
    QObject::connect(provider.get(), &GedcomProvider::changed, [this] { ++notifications; });
  }

  std::string path(const std::string& name) const { return (dir / name).string(); }

  // Reopens the preferences file as a new run would.
  std::unique_ptr<JsonFilePreferences> reopenedPrefs() const {
    return std::make_unique<JsonFilePreferences>(tmp.filePath("prefs.json"));
  }
};

}  // namespace app_test
