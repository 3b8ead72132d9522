#pragma once
// The reports pane: the user picks a report type, a preset, the person the
// report starts from, its options and the output format, then previews the
// report or saves it to a file. `reports_screen::ReportsState` is the form's
// state and rules without widgets; `ReportsScreen` shows it and runs the flows.
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "reports/report_engine.h"
#include "reports/report_options.h"
#include "screens/shell/shell_screens.h"
#include "widgets/pane_scaffold.h"

class GedcomProvider;
class NoticeHandle;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace reports_screen {

inline constexpr const char* kStartingPreset = "builtin:descendants-register";
inline const QString kNoTree = QStringLiteral("Open a tree to make a report.");
inline const QString kChooseRoot = QStringLiteral("Choose who the report starts from.");
inline const QString kCustomSettings = QStringLiteral("Custom settings");
inline constexpr int kNoticeMs = 4000;

// The formats offered for a report type, in order.
std::vector<ReportFormat> formatsFor(ReportType type);
// 1 to 5, the current value and 99, without repeats, ascending.
std::vector<int> generationChoices(int current);
// A number, or "All" for 99 and above.
QString generationLabel(int generations);
// 70, 80 … 120 and the current value, without repeats, ascending.
std::vector<int> livingYearChoices(int current);
// The person a new screen starts from: the user's own, else the most
// recently viewed, else none.
std::optional<std::string> startingRoot(const std::optional<std::string>& meId, const std::vector<std::string>& recent);
// The chosen path with "." and the extension appended unless it already ends
// with them (compared in lower case).
std::string withExtension(const std::string& path, const std::string& extension);
// The last segment of a path, split at "\" and "/".
std::string lastSegment(const std::string& path);

// Which optional rows of the Options card show.
struct RowsShown {
  bool generations = false;
  bool numbering = false;
  bool livingYears = false;
  bool spouses = false;
  bool artwork = false;
  bool sheet = false;
  bool pageSize = false;
  bool operator==(const RowsShown&) const = default;
};
RowsShown rowsShown(const ReportOptions& options, ReportFormat format);

// The form's state. Any option change clears the preset selection; a type
// whose formats do not hold the current one falls back to the first (PDF).
class ReportsState {
 public:
  ReportsState();

  std::vector<ReportPreset> presets;
  std::optional<std::string> selectedPresetId;
  ReportOptions options;
  ReportFormat format = ReportFormat::pdf;
  std::optional<std::string> rootId;
  bool busy = false;

  const ReportPreset* selectedPreset() const;
  void setOptions(const ReportOptions& next);
  void applyPreset(const std::string& id);
  // A selected preset that is not built in can be deleted.
  bool canDeletePreset() const;
  // The name a new preset is offered: the selected user preset's, else empty.
  QString initialPresetName() const;

 private:
  void correctFormat();
};

}  // namespace reports_screen

class ReportsScreen : public PaneScaffold, public PanePage {
  Q_OBJECT

 public:
  explicit ReportsScreen(GedcomProvider& trees, QWidget* parent = nullptr);
  ~ReportsScreen() override;

  const reports_screen::ReportsState& state() const { return state_; }
  void refresh() override;

  // The flows behind the form's controls; each notices through the window's
  // notice area taken when it starts, and changes the screen only while it is
  // still shown.
  QCoro::Task<void> preview();
  QCoro::Task<void> create();
  QCoro::Task<void> savePreset();
  QCoro::Task<void> deletePreset();
  QCoro::Task<void> pickRoot();

  // Changes as the form's controls make them.
  void chooseType(ReportType type);
  void chooseFormat(ReportFormat format);
  void choosePreset(const std::string& id);
  void changeOptions(const ReportOptions& options);

 protected:
  // The first time the pane shows, the threads that paint a drawing's preview
  // are started and set up in the background.
  void showEvent(QShowEvent* event) override;

 private:
  QCoro::Task<std::optional<RichReport>> build();
  QCoro::Task<void> loadPresets();
  // Runs the change on the stored presets; a failure is told, and false.
  bool changePresets(const std::function<void(const ReportPresetStore&)>& change, const NoticeHandle& notices);
  void rebuild();
  QWidget* form();
  QWidget* section(const QString& title, QWidget* content);

  GedcomProvider& trees_;
  reports_screen::ReportsState state_;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* bodyLayout_ = nullptr;
  QWidget* content_ = nullptr;
  bool shown_ = false;
  // The name of the form's control that is to have the focus once it is
  // enabled again, and where the focus went meanwhile.
  QString keptFocus_;
  QPointer<QWidget> focusSinceKept_;
};
