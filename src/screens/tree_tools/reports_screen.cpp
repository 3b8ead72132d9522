/*
 * Keeps a report's settings in a plain state object, draws them as a form, and turns them into a
 * preview dialog or a saved file. A control on the form changes the state and calls rebuild(),
 * which throws the form away and makes a new one from the state, so no widget is updated in place.
 * Building, rendering and asking for names or people are coroutines: the screen may be destroyed
 * while they wait, so they hold a guarded pointer and test it before touching members again. The
 * busy flag lets one preview or creation run at a time and is followed by a rebuild whenever it
 * changes. Presets live in the preferences and are read back after a save or a removal.
 */
#include "screens/tree_tools/reports_screen.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "app/open_tree/gedcom_provider.h"
#include "app/platform/app_errors.h"
#include "app/platform/data_files.h"
#include "app/platform/file_dialogs.h"
#include "app/platform/worker.h"
#include "app/reports_run/graphic_canvas.h"
#include "app/reports_run/preference_preset_storage.h"
#include "app/reports_run/report_engine_runner.h"
#include "reports/graphic_svg.h"
#include "reports/report_template.h"
#include "screens/shell/app_scope.h"
#include "theme/app_theme.h"
#include "widgets/form_combo_box.h"
#include "widgets/notice_host.h"
#include "widgets/overlay.h"
#include "widgets/shell_seams.h"

namespace reports_screen {

// The order counts twice: the form lays out its format buttons in it, and correctFormat() falls
// back to the first entry. PNG and SVG are offered for the wall chart alone, so a user who leaves
// the wall chart with SVG chosen ends up on PDF.
std::vector<ReportFormat> formatsFor(ReportType type) {
  if (type == ReportType::wallChart) {
    return {ReportFormat::pdf, ReportFormat::png, ReportFormat::svg,
            ReportFormat::html, ReportFormat::pvox, ReportFormat::csv};
  }
  return {ReportFormat::pdf, ReportFormat::html, ReportFormat::csv, ReportFormat::pvox};
}

// The set sorts the numbers and drops duplicates, and adding the current value guarantees that the
// dropdown has an entry to select. With 7 the list is 1, 2, 3, 4, 5, 7, 99; with 3 it is 1, 2, 3,
// 4, 5, 99.
std::vector<int> generationChoices(int current) {
  std::set<int> values{1, 2, 3, 4, 5, current, 99};
  return {values.begin(), values.end()};
}

// The threshold matches the 99 that generationChoices() always adds: 98 is shown as a number, 99
// and above as "All".
QString generationLabel(int generations) {
  return generations >= 99 ? QStringLiteral("All") : QString::number(generations);
}

// Works like generationChoices(): a stored 95 takes its place between 90 and 100, while a stored
// 100 adds nothing.
std::vector<int> livingYearChoices(int current) {
  std::set<int> values{70, 80, 90, 100, 110, 120, current};
  return {values.begin(), values.end()};
}

// The recorded "me" wins over the front of the recent list. The id is not checked against the tree
// here; form() and build() look it up themselves and treat an id they do not find as no person
// chosen.
std::optional<std::string> startingRoot(const std::optional<std::string>& meId,
                                        const std::vector<std::string>& recent) {
  if (meId) return meId;
  if (!recent.empty()) return recent.front();
  return std::nullopt;
}

std::string withExtension(const std::string& path, const std::string& extension) {
  return file_dialogs::withExtension(path, extension);
}

// Cuts at the last separator of either kind, so "a\b/tree.pdf" gives "tree.pdf". A path without a
// separator comes back whole, and one that ends in a separator gives an empty text.
std::string lastSegment(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Decides which optional rows form() makes; a hidden row's option keeps its value. The wall chart
// takes its size from the sheet row, so the page size row is for the other types, and CSV has no
// pages to size. The years row depends on the living policy, not on the type: it goes when living
// people are included as they are.
RowsShown rowsShown(const ReportOptions& options, ReportFormat format) {
  RowsShown rows;
  rows.generations = options.type != ReportType::familyGroup;
  rows.numbering = options.type == ReportType::descendant;
  rows.livingYears = options.living != LivingPolicy::include;
  rows.spouses = options.type == ReportType::descendant;
  rows.artwork = options.type == ReportType::wallChart;
  rows.sheet = options.type == ReportType::wallChart;
  rows.pageSize = options.type != ReportType::wallChart && format != ReportFormat::csv;
  return rows;
}

// Starts with the built-in presets, so there is a usable form before the stored ones are read. If
// the starting id names none of them, the options stay at their own defaults.
ReportsState::ReportsState() : presets(ReportPreset::builtIns()), selectedPresetId(std::string(kStartingPreset)) {
  if (const ReportPreset* preset = selectedPreset()) options = preset->options;
}

// The pointer leads into `presets` and dies when that list is replaced, as loadPresets() does;
// copy what is needed before then. Null means either that nothing is selected or that the selected
// id is not in the list, so callers must test it.
const ReportPreset* ReportsState::selectedPreset() const {
  if (!selectedPresetId) return nullptr;
  for (const ReportPreset& preset : presets) {
    if (preset.id == *selectedPresetId) return &preset;
  }
  return nullptr;
}

// Keeps the rule that `format` is one that formatsFor() offers for the current type. It must run
// after any change of the options that can change the type, or the form would show no format
// button as checked.
void ReportsState::correctFormat() {
  const std::vector<ReportFormat> offered = formatsFor(options.type);
  if (std::find(offered.begin(), offered.end(), format) == offered.end()) format = offered.front();
}

// Any change made by hand drops the selected preset, since the settings no longer count as that
// preset's; the preset box then shows its placeholder.
void ReportsState::setOptions(const ReportOptions& next) {
  options = next;
  selectedPresetId.reset();
  correctFormat();
}

// Replaces the options as a whole. The format is not part of a preset: it stays as chosen unless
// the preset's type does not offer it. An id that is not in the list changes nothing, the
// selection included.
void ReportsState::applyPreset(const std::string& id) {
  for (const ReportPreset& preset : presets) {
    if (preset.id != id) continue;
    selectedPresetId = id;
    options = preset.options;
    correctFormat();
    return;
  }
}

bool ReportsState::canDeletePreset() const {
  const ReportPreset* preset = selectedPreset();
  return preset && !preset->builtIn;
}

// Offers the old name only for a preset of the user's own; a built-in preset or custom settings
// start with an empty field.
QString ReportsState::initialPresetName() const {
  return canDeletePreset() ? QString::fromStdString(selectedPreset()->name) : QString();
}

}  // namespace reports_screen

using namespace reports_screen;

namespace {

// An error's text for a notice: a state error's or plain exception's own
// words, without the prefix they print with.
QString errorText(const std::exception& error) {
  // The two known types are tried before what(), because their message() gives the words alone.
  // Any other exception falls through to what(), read as UTF-8.
  if (const auto* state = dynamic_cast<const StateError*>(&error)) return QString::fromStdString(state->message());
  if (const auto* plain = dynamic_cast<const PlainException*>(&error)) return QString::fromStdString(plain->message());
  return QString::fromUtf8(error.what());
}

// Passes the length along because a string_view need not end in a zero byte.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLabel* plain(const QString& text, const TextStyle& style, QWidget* parent) {
  QLabel* label = app_theme::plainLabel(text, style, parent);
  label->setWordWrap(true);
  return label;
}

// A tile the whole of which answers a click.
class ClickTile : public QWidget {
 public:
  // May be left empty; a click then does nothing.
  std::function<void()> onClick;
  using QWidget::QWidget;

 protected:
  // The release decides, so a press that is dragged off the tile before letting go does nothing.
  // Labels inside the tile pass the mouse on to it, while a button inside takes its own clicks, so
  // pressing "Choose…" does not open the picker a second time through the tile.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
  }
};

// A dropdown of (label, value) pairs with `current` selected.
template <typename Value>
QComboBox* dropdown(QWidget* parent, const QString& name, const std::vector<std::pair<QString, Value>>& items,
                    const Value& current, std::function<void(const Value&)> onChoose) {
  auto* box = new FormComboBox(parent);
  box->setObjectName(name);
  // Stays -1 when no item equals `current`; the box then has no selection and shows its
  // placeholder, if it has one.
  int selected = -1;
  for (std::size_t i = 0; i < items.size(); ++i) {
    box->addItem(items[i].first);
    if (items[i].second == current) selected = static_cast<int>(i);
  }
  box->setCurrentIndex(selected);
  // `activated` is sent for the user's choices and not for setCurrentIndex(), so filling the box
  // never changes the state. The items are captured by copy because the caller's vector is a local
  // of form() and is gone by the time the user chooses.
  QObject::connect(box, &QComboBox::activated, box, [items, onChoose](int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < items.size()) onChoose(items[static_cast<std::size_t>(index)].second);
  });
  return box;
}

QWidget* row(QWidget* parent, const QString& label, QWidget* control) {
  auto* line = new QWidget(parent);
  auto* layout = new QHBoxLayout(line);
  layout->setContentsMargins(0, 2, 0, 2);
  layout->addWidget(plain(label, AppTheme::theme().text.bodyMedium, line), 1);
  // The control was made with another parent; moving it into the line lets it be hidden and
  // deleted together with its label.
  control->setParent(line);
  layout->addWidget(control);
  return line;
}

QCheckBox* switchRow(QWidget* parent, const QString& name, const QString& label, bool on,
                     std::function<void(bool)> onToggle) {
  auto* box = new QCheckBox(label, parent);
  box->setObjectName(name);
  // Set before the signal is connected. The other way round, a box that starts checked would
  // report a change while the form is still being built, and that change would start another
  // rebuild.
  box->setChecked(on);
  QObject::connect(box, &QCheckBox::toggled, box, [onToggle](bool value) { onToggle(value); });
  return box;
}

// The dialog that asks for a preset's name: the trimmed text, or none.
class PresetNameDialog : public QWidget {
 public:
  explicit PresetNameDialog(const QString& initial) {
    setObjectName(QStringLiteral("presetNameDialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->addWidget(plain(QStringLiteral("Save as preset"), AppTheme::theme().text.titleLarge, this));
    field_ = new QLineEdit(initial, this);
    field_->setObjectName(QStringLiteral("presetName"));
    field_->setPlaceholderText(QStringLiteral("Preset name"));
    column->addWidget(field_);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setProperty("variant", QStringLiteral("text"));
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("presetSave"));
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    // Closes without a value, which savePreset() tells from a typed name by the answer not being
    // valid.
    connect(cancel, &QPushButton::clicked, this, [this] { overlay::close(this); });
    connect(save, &QPushButton::clicked, this, [this] { submit(); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { submit(); });
    setMinimumWidth(320);
  }
  // The focus is given once the dialog is shown, so the user can type the name at once.
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    field_->setFocus();
  }

 private:
  // Save and Return both end here. An empty name is not held back: it closes the dialog as well,
  // and savePreset() then stores nothing.
  void submit() { overlay::close(this, field_->text().trimmed()); }
  QLineEdit* field_;
};

// The preview: the report's title over its drawing or its plain text,
// scrolling, with "Close"; as wide as the window's dialogs go (560 at most).
class PreviewContent : public QWidget {
 public:
  QSize sizeHint() const override { return {680, 720}; }
};

// A report's drawing, with the list its view paints from.
struct Drawing {
  rd_reader::MapPtr scene;
  graphic_canvas::PaintList list;
};

// Makes the dialog's content without a parent, so the caller owns it until an overlay takes it.
// With a drawing the scroll area holds the scene, whose parts are moved out of `drawing`; without
// one it holds the report as selectable plain text.
QWidget* previewContent(const RichReport& report, std::optional<Drawing> drawing) {
  auto* content = new PreviewContent();
  content->setObjectName(QStringLiteral("reportPreview"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 16, 20, 12);
  QLabel* title = plain(qs(report.title), AppTheme::theme().text.titleLarge, content);
  title->setObjectName(QStringLiteral("previewTitle"));
  column->addWidget(title);
  auto* scroll = new QScrollArea(content);
  scroll->setObjectName(QStringLiteral("previewScroll"));
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  // 640 wide as asked, within what the window's dialogs allow.
  scroll->setMinimumWidth(240);
  if (drawing) {
    scroll->setWidget(new SceneView(std::move(drawing->scene), std::move(drawing->list)));
  } else {
    auto* text = new QTextEdit();
    text->setObjectName(QStringLiteral("previewText"));
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont font = AppTheme::theme().text.bodyMedium.font();
    font.setPixelSize(13);
    text->setFont(font);
    text->setPlainText(qs(ReportEngine::plainText(report)));
    // The line spacing is a format of the text's blocks, so it is merged over the whole document
    // after the text is in. The value is a percentage: 150 gives one and a half times the font's
    // own line height.
    QTextCursor cursor(text->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat spacing;
    spacing.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(spacing);
    scroll->setWidget(text);
  }
  scroll->setMinimumHeight(360);
  column->addWidget(scroll, 1);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* close = new QPushButton(QStringLiteral("Close"), content);
  close->setObjectName(QStringLiteral("previewClose"));
  close->setProperty("variant", QStringLiteral("text"));
  QObject::connect(close, &QPushButton::clicked, content, [content] { overlay::close(content); });
  buttons->addWidget(close);
  column->addLayout(buttons);
  return content;
}

}  // namespace

// Warms the painters at the first showing instead of in the constructor, so a screen that is made
// but never opened does not pay for it. The flag keeps later showings, such as returning to the
// pane, from doing it again.
void ReportsScreen::showEvent(QShowEvent* event) {
  PaneScaffold::showEvent(event);
  if (shown_) return;
  shown_ = true;
  graphic_canvas::warmPainters();
}

ReportsScreen::ReportsScreen(GedcomProvider& trees, QWidget* parent)
    : PaneScaffold(QStringLiteral("Reports"), QStringLiteral("file-analytics"), {}, new QWidget(), parent),
      trees_(trees) {
  setObjectName(QStringLiteral("reportsScreen"));
  // The empty widget handed to the scaffold above is fetched back from its layout, where it is
  // expected as the second item. A change in the scaffold's order of items would put the form into
  // the wrong widget.
  QWidget* body = layout()->itemAt(1)->widget();
  bodyLayout_ = new QVBoxLayout(body);
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  // Must come before the first rebuild(), which shows this person. It is chosen once: later
  // changes of the tree rebuild the form but keep the id.
  state_.rootId = startingRoot(trees_.meId(), trees_.recentIndividualIds());
  connect(&trees_, &GedcomProvider::changed, this, &ReportsScreen::rebuild);
  // The form is built first with the built-in presets; loadPresets() then builds it again if the
  // stored ones can be read.
  rebuild();
  loadPresets();
}

ReportsScreen::~ReportsScreen() = default;

void ReportsScreen::refresh() { rebuild(); }

// Replaces the list of presets with what the preferences hold and rebuilds. Without preferences,
// or when reading throws, it returns without a notice and the former list stays. The selected id
// and the options are left alone, so savePreset() and deletePreset() set the selection themselves
// after waiting for it.
QCoro::Task<void> ReportsScreen::loadPresets() {
  QPointer<ReportsScreen> self(this);
  Preferences* preferences = trees_.preferences();
  if (!preferences) co_return;
  std::vector<ReportPreset> presets;
  try {
    PreferencePresetStorage storage(*preferences);
    presets = ReportPresetStore(storage).all();
  } catch (const std::exception&) {
    co_return;
  }
  if (!self) co_return;
  state_.presets = std::move(presets);
  rebuild();
}

void ReportsScreen::chooseType(ReportType type) { changeOptions(state_.options.copyWith({.type = type})); }

// Leaves the options alone, so unlike changeOptions() it keeps the selected preset. The value is
// not checked, since the buttons that call this are made from formatsFor().
void ReportsScreen::chooseFormat(ReportFormat format) {
  state_.format = format;
  rebuild();
}

void ReportsScreen::choosePreset(const std::string& id) {
  state_.applyPreset(id);
  rebuild();
}

void ReportsScreen::changeOptions(const ReportOptions& options) {
  state_.setOptions(options);
  rebuild();
}

// Replaces the whole form by one made from the current state, carrying over the scroll position
// and the keyboard's focus. The new control is found by its object name, so the names given in
// form() must stay the same from one rebuild to the next and be unique within the form.
void ReportsScreen::rebuild() {
  const int scrolled = scroll_ ? scroll_->verticalScrollBar()->value() : 0;
  // The form is made anew: the control that had the keyboard's focus gives it
  // to its successor of the same name, so a change made from the keyboard
  // leaves the user where they were. A successor disabled while the pane is
  // busy takes it at a later rebuild, unless the focus has moved meanwhile.
  // The window's own focus is followed, so that it holds while another window
  // (a file dialog) is active.
  QWidget* focus = window()->focusWidget();
  if (focus && content_ && content_->isAncestorOf(focus)) {
    keptFocus_ = focus->objectName();
  } else if (focus != focusSinceKept_) {
    // The focus is outside the form and is not where the last rebuild left it, so the user has
    // moved on; the remembered name is dropped, or a later rebuild would pull the focus back.
    keptFocus_.clear();
  }
  if (content_) {
    // Hidden at once, because the old form lives on until the event loop deletes it and would
    // otherwise be seen beside the new one.
    content_->hide();
    bodyLayout_->removeWidget(content_);
    // Deleted later: a control of the old form may be the one asking.
    content_->deleteLater();
    // Both are cleared, as they can point to the same widget. The branch without a tree makes no
    // scroll area, and the next rebuild tests `scroll_` before it reads a position from it.
    content_ = nullptr;
    scroll_ = nullptr;
  }
  if (!trees_.document()) {
    auto* label = new QLabel(kNoTree);
    label->setObjectName(QStringLiteral("reportsNoTree"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(AppTheme::theme().text.bodyLarge.font());
    content_ = label;
    bodyLayout_->addWidget(content_);
    return;
  }
  scroll_ = new QScrollArea();
  scroll_->setObjectName(QStringLiteral("reportsScroll"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* holder = new QWidget();
  auto* centre = new QHBoxLayout(holder);
  centre->setContentsMargins(16, 16, 16, 0);
  QWidget* column = form();
  column->setMaximumWidth(720);
  centre->addWidget(column, 1, Qt::AlignTop | Qt::AlignHCenter);
  scroll_->setWidget(holder);
  content_ = scroll_;
  bodyLayout_->addWidget(content_);
  scroll_->verticalScrollBar()->setValue(scrolled);
  if (!keptFocus_.isEmpty()) {
    // The form's scroll area has the focus after a click on a control that
    // takes it only from Tab: its successor is the new scroll area.
    QWidget* successor =
        scroll_->objectName() == keptFocus_ ? scroll_ : scroll_->findChild<QWidget*>(keptFocus_);
    // Three outcomes: an enabled successor takes the focus and the name is forgotten; a missing
    // one, such as a row the new type does not have, also ends the matter; a disabled one keeps
    // the name for the next rebuild. Pressing "Create report" from the keyboard shows the last
    // case: its successor is disabled while busy and gets the focus back when the work ends.
    if (successor && successor->isEnabled()) {
      successor->setFocus(Qt::OtherFocusReason);
      keptFocus_.clear();
    } else if (!successor) {
      keptFocus_.clear();
    }
    // Remembers who has the focus now, so the next rebuild can tell whether it has moved in
    // between.
    focusSinceKept_ = window()->focusWidget();
  }
}

// Takes over `content`, which may come without a parent, and puts it under a heading in capitals.
QWidget* ReportsScreen::section(const QString& title, QWidget* content) {
  auto* card = new QWidget();
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(0, 10, 0, 10);
  column->setSpacing(6);
  column->addWidget(plain(title.toUpper(), AppTheme::sectionLabel(), card));
  content->setParent(card);
  column->addWidget(content);
  return card;
}

// Builds the form from `state_` without changing it. The handlers read the state when they run,
// not when they are made, and end in a rebuild() that replaces the control they belong to; that
// works because the old form is deleted later rather than on the spot.
QWidget* ReportsScreen::form() {
  const TypeScale& text = AppTheme::theme().text;
  const ReportOptions& options = state_.options;
  auto* column = new QWidget();
  column->setObjectName(QStringLiteral("reportsForm"));
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);

  // Report: one tile per type.
  auto* types = new QWidget();
  auto* typeColumn = new QVBoxLayout(types);
  typeColumn->setContentsMargins(0, 0, 0, 0);
  // Radio buttons exclude one another by themselves only among siblings, and here each sits in a
  // tile of its own; the group ties them together.
  auto* group = new QButtonGroup(types);
  for (ReportType type : kReportTypes) {
    auto* tile = new QWidget(types);
    auto* tileColumn = new QVBoxLayout(tile);
    tileColumn->setContentsMargins(0, 2, 0, 2);
    tileColumn->setSpacing(0);
    auto* radio = new QRadioButton(qs(label(type)), tile);
    radio->setObjectName(QStringLiteral("type-") + qs(name(type)));
    radio->setChecked(options.type == type);
    group->addButton(radio);
    connect(radio, &QRadioButton::clicked, this, [this, type] {
      // A click on the type already chosen also arrives here. Without the test it would go through
      // setOptions() and drop the selected preset though nothing had changed.
      if (state_.options.type != type) chooseType(type);
    });
    tileColumn->addWidget(radio);
    QLabel* description = plain(qs(::description(type)), text.bodySmall.withColour(ink::secondaryText), tile);
    description->setContentsMargins(26, 0, 0, 0);
    tileColumn->addWidget(description);
    typeColumn->addWidget(tile);
  }
  layout->addWidget(section(QStringLiteral("Report"), types));

  // Preset: the dropdown, save and delete.
  auto* presetRow = new QWidget();
  auto* presetLine = new QHBoxLayout(presetRow);
  presetLine->setContentsMargins(0, 0, 0, 0);
  std::vector<std::pair<QString, std::string>> presetItems;
  for (const ReportPreset& preset : state_.presets) presetItems.emplace_back(qs(preset.name), preset.id);
  // When the selected id matches no entry, dropdown() leaves the box without a selection and the
  // placeholder set below stands for custom settings.
  QComboBox* presetBox = dropdown<std::string>(presetRow, QStringLiteral("presetBox"), presetItems,
                                               state_.selectedPresetId.value_or(std::string()),
                                               [this](const std::string& id) { choosePreset(id); });
  presetBox->setPlaceholderText(kCustomSettings);
  presetBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  presetBox->setMinimumContentsLength(12);
  presetLine->addWidget(presetBox, 1);
  auto* save = new QToolButton(presetRow);
  save->setObjectName(QStringLiteral("presetSaveButton"));
  save->setIcon(app_theme::icon(QStringLiteral("bookmark-plus"), ink::brown, 20));
  save->setToolTip(QStringLiteral("Save these settings as a preset"));
  save->setAutoRaise(true);
  connect(save, &QToolButton::clicked, this, [this] { savePreset(); });
  presetLine->addWidget(save);
  if (state_.canDeletePreset()) {
    auto* remove = new QToolButton(presetRow);
    remove->setObjectName(QStringLiteral("presetDeleteButton"));
    remove->setIcon(app_theme::icon(QStringLiteral("trash"), ink::brown, 20));
    remove->setToolTip(QStringLiteral("Delete this preset"));
    remove->setAutoRaise(true);
    connect(remove, &QToolButton::clicked, this, [this] { deletePreset(); });
    presetLine->addWidget(remove);
  }
  layout->addWidget(section(QStringLiteral("Preset"), presetRow));

  // Starting from.
  const GedcomIndividual* root =
      state_.rootId && trees_.document() ? trees_.document()->individuals().find(*state_.rootId) : nullptr;
  auto* tile = new ClickTile();
  tile->setObjectName(QStringLiteral("rootTile"));
  tile->setCursor(Qt::PointingHandCursor);
  tile->onClick = [this] { pickRoot(); };
  auto* tileLine = new QHBoxLayout(tile);
  tileLine->setContentsMargins(0, 0, 0, 0);
  auto* icon = new QLabel(tile);
  icon->setPixmap(app_theme::iconPixmap(QStringLiteral("user-search"), ink::brown, 24));
  tileLine->addWidget(icon);
  auto* names = new QVBoxLayout();
  names->setSpacing(0);
  QLabel* rootName = plain(root ? qs(root->fullName()) : QStringLiteral("Choose a person"), text.titleMedium, tile);
  rootName->setObjectName(QStringLiteral("rootName"));
  names->addWidget(rootName);
  // The family group's line comes first in the choice, so it is shown even before a person is
  // chosen. For other types it is the person's lifespan, and the label is hidden when there is
  // nothing to show.
  const QString subtitle = options.type == ReportType::familyGroup ? QStringLiteral("A sheet for each of their families")
                           : root                                 ? qs(root->lifespan())
                                                                  : QString();
  QLabel* rootSubtitle = plain(subtitle, text.bodySmall.withColour(ink::secondaryText), tile);
  rootSubtitle->setObjectName(QStringLiteral("rootSubtitle"));
  rootSubtitle->setVisible(!subtitle.isEmpty());
  names->addWidget(rootSubtitle);
  tileLine->addLayout(names, 1);
  auto* choose = new QPushButton(QStringLiteral("Choose…"), tile);
  choose->setObjectName(QStringLiteral("rootChoose"));
  choose->setProperty("variant", QStringLiteral("text"));
  connect(choose, &QPushButton::clicked, this, [this] { pickRoot(); });
  tileLine->addWidget(choose);
  layout->addWidget(section(QStringLiteral("Starting from"), tile));

  // Options.
  const RowsShown rows = rowsShown(options, state_.format);
  auto* settings = new QWidget();
  auto* settingsColumn = new QVBoxLayout(settings);
  settingsColumn->setContentsMargins(0, 0, 0, 0);
  settingsColumn->setSpacing(2);
  // A row names the one field it changes, and the copy is taken from the state at the moment of
  // the choice. The result passes through changeOptions(), so the preset is dropped and the format
  // corrected as for any other change.
  const auto change = [this](ReportOptions::CopyOptions copy) { changeOptions(state_.options.copyWith(copy)); };
  if (rows.generations) {
    std::vector<std::pair<QString, int>> items;
    for (int value : generationChoices(options.generations)) items.emplace_back(generationLabel(value), value);
    settingsColumn->addWidget(row(settings, QStringLiteral("Generations"),
                                  dropdown<int>(settings, QStringLiteral("generations"), items, options.generations,
                                                [change](const int& value) { change({.generations = value}); })));
  }
  if (rows.numbering) {
    std::vector<std::pair<QString, DescendantNumbering>> items;
    for (DescendantNumbering value : kDescendantNumberings) items.emplace_back(qs(label(value)), value);
    settingsColumn->addWidget(row(
        settings, QStringLiteral("Numbering"),
        dropdown<DescendantNumbering>(settings, QStringLiteral("numbering"), items, options.numbering,
                                      [change](const DescendantNumbering& value) { change({.numbering = value}); })));
  }
  {
    // This row is not optional, since its choice decides whether the row with the years below it
    // appears.
    std::vector<std::pair<QString, LivingPolicy>> items;
    for (LivingPolicy value : kLivingPolicies) items.emplace_back(qs(label(value)), value);
    settingsColumn->addWidget(row(settings, QStringLiteral("Living people"),
                                  dropdown<LivingPolicy>(settings, QStringLiteral("living"), items, options.living,
                                                         [change](const LivingPolicy& value) { change({.living = value}); })));
  }
  if (rows.livingYears) {
    std::vector<std::pair<QString, int>> items;
    for (int value : livingYearChoices(options.livingYears)) items.emplace_back(QStringLiteral("%1 years").arg(value), value);
    settingsColumn->addWidget(row(settings, QStringLiteral("Presumed living if born within"),
                                  dropdown<int>(settings, QStringLiteral("livingYears"), items, options.livingYears,
                                                [change](const int& value) { change({.livingYears = value}); })));
  }
  if (rows.spouses) {
    settingsColumn->addWidget(switchRow(settings, QStringLiteral("spouses"), QStringLiteral("Spouses' births and deaths"),
                                        options.includeSpouses,
                                        [change](bool on) { change({.includeSpouses = on}); }));
  }
  settingsColumn->addWidget(switchRow(settings, QStringLiteral("places"), QStringLiteral("Places"), options.includePlaces,
                                      [change](bool on) { change({.includePlaces = on}); }));
  settingsColumn->addWidget(switchRow(settings, QStringLiteral("notes"), QStringLiteral("Notes"), options.includeNotes,
                                      [change](bool on) { change({.includeNotes = on}); }));
  {
    std::vector<std::pair<QString, std::string>> items;
    for (const ReportTemplate& look : ReportTemplate::catalogue()) items.emplace_back(qs(look.label), look.id);
    // The stored id goes through byId() before the comparison, so the entry selected is the
    // template that byId() answers with, even where the stored text differs.
    settingsColumn->addWidget(row(settings, QStringLiteral("Template"),
                                  dropdown<std::string>(settings, QStringLiteral("template"), items,
                                                        ReportTemplate::byId(options.templateId).id,
                                                        [change](const std::string& id) { change({.templateId = id}); })));
  }
  if (rows.artwork) {
    // The first entry stands for no artwork and carries an empty id, the same value the missing
    // option is turned into below, so it is selected when no artwork is set.
    std::vector<std::pair<QString, std::string>> items{{QStringLiteral("Drawn tree"), std::string()}};
    for (const ChartArtwork& artwork : ChartArtwork::catalogue()) items.emplace_back(qs(artwork.label), artwork.id);
    settingsColumn->addWidget(row(settings, QStringLiteral("Artwork"),
                                  dropdown<std::string>(settings, QStringLiteral("artwork"), items,
                                                        options.artworkId.value_or(std::string()),
                                                        [change](const std::string& id) {
                                                          // Going back to the drawn tree is asked for by a
                                                          // flag of its own; the empty id is only the
                                                          // dropdown's marker and is never stored as an
                                                          // artwork.
                                                          if (id.empty()) change({.drawOwnTree = true});
                                                          else change({.artworkId = id});
                                                        })));
  }
  if (rows.sheet) {
    std::vector<std::pair<QString, std::string>> items;
    for (const ChartPaper& paper : ChartPaper::catalogue()) items.emplace_back(qs(paper.label), paper.id);
    settingsColumn->addWidget(row(settings, QStringLiteral("Sheet"),
                                  dropdown<std::string>(settings, QStringLiteral("sheet"), items,
                                                        ChartPaper::byId(options.paperId).id,
                                                        [change](const std::string& id) { change({.paperId = id}); })));
    // A sheet too small for the generations asked shows fewer: say so here.
    if (const std::optional<std::string> fit = WallChartBuilder::legibilityNote(options)) {
      QLabel* fitLabel = plain(qs(*fit), text.bodySmall.withColour(ink::secondaryText), settings);
      fitLabel->setObjectName(QStringLiteral("sheetNote"));
      settingsColumn->addWidget(fitLabel);
    }
  }
  if (rows.pageSize) {
    std::vector<std::pair<QString, ReportPageSize>> items;
    for (ReportPageSize value : kReportPageSizes) items.emplace_back(qs(label(value)), value);
    settingsColumn->addWidget(row(settings, QStringLiteral("Page size"),
                                  dropdown<ReportPageSize>(settings, QStringLiteral("pageSize"), items, options.pageSize,
                                                           [change](const ReportPageSize& value) { change({.pageSize = value}); })));
  }
  layout->addWidget(section(QStringLiteral("Options"), settings));

  // Format: a segmented choice and its note.
  auto* formats = new QWidget();
  auto* formatColumn = new QVBoxLayout(formats);
  formatColumn->setContentsMargins(0, 0, 0, 0);
  auto* segments = new QHBoxLayout();
  segments->setSpacing(0);
  for (ReportFormat format : formatsFor(options.type)) {
    auto* button = new QToolButton(formats);
    button->setObjectName(QStringLiteral("format-") + qs(name(format)));
    button->setText(qs(label(format)));
    button->setCheckable(true);
    // The buttons belong to no exclusive group. A click ends in a rebuild that checks just the
    // button of the current format, so clicking the checked one does not leave it unchecked.
    button->setChecked(state_.format == format);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %1; padding: 6px 4px; background: transparent; }"
                                         "QToolButton:checked { background: %2; }")
                              .arg(app_theme::css(ink::ornament), app_theme::css(ink::headerBand)));
    connect(button, &QToolButton::clicked, this, [this, format] { chooseFormat(format); });
    segments->addWidget(button);
  }
  formatColumn->addLayout(segments);
  QString note;
  if (state_.format == ReportFormat::pvox) {
    note = QStringLiteral("The report itself, as a Pelvox rich-document — what the other formats are rendered from.");
  } else if (state_.format == ReportFormat::csv) {
    note = QStringLiteral("One row per person in the report, for a spreadsheet.");
  }
  if (!note.isEmpty()) {
    QLabel* noteLabel = plain(note, text.bodySmall.withColour(ink::secondaryText), formats);
    noteLabel->setObjectName(QStringLiteral("formatNote"));
    formatColumn->addWidget(noteLabel);
  }
  layout->addWidget(section(QStringLiteral("Format"), formats));

  // The two buttons.
  layout->addSpacing(8);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(12);
  buttons->addStretch(1);
  auto* previewButton = new QPushButton(app_theme::icon(QStringLiteral("eye"), ink::brown, 18), QStringLiteral("Preview"));
  previewButton->setObjectName(QStringLiteral("previewButton"));
  previewButton->setProperty("variant", QStringLiteral("outlined"));
  // Disabled while a preview or a creation runs. preview() and create() test the flag as well, so
  // a call from elsewhere cannot start a second run.
  previewButton->setEnabled(!state_.busy);
  connect(previewButton, &QPushButton::clicked, this, [this] { preview(); });
  buttons->addWidget(previewButton);
  auto* createButton = new QPushButton(
      app_theme::icon(state_.busy ? QStringLiteral("loader-2") : QStringLiteral("download"), 0xFFFFFFFF, 18),
      QStringLiteral("Create report"));
  createButton->setObjectName(QStringLiteral("createButton"));
  createButton->setEnabled(!state_.busy);
  connect(createButton, &QPushButton::clicked, this, [this] { create(); });
  buttons->addWidget(createButton);
  layout->addLayout(buttons);
  layout->addSpacing(24);
  return column;
}

// Shows the people of the open tree in a sheet and stores the id of the one picked. The root is
// not one of the report's options, so the selected preset stays. Closing the sheet without a
// choice leaves the former root.
QCoro::Task<void> ReportsScreen::pickRoot() {
  if (!trees_.document()) co_return;
  AppScope* scope = AppScope::of(this);
  if (!scope || !scope->screens().personPicker) co_return;
  QPointer<ReportsScreen> self(this);
  PersonPickerSpec spec;
  spec.people = trees_.document()->sortedIndividuals();
  spec.selectedId = state_.rootId;
  spec.meId = trees_.meId();
  spec.searchHint = QStringLiteral("Search name…");
  QWidget* picker = nullptr;
  // `picker` is captured by reference because the widget does not exist until the spec has been
  // handed over. The variable lives in the coroutine's frame, which lasts while the sheet is
  // awaited; the test covers a pick reported before the assignment.
  spec.onPick = [&picker](const GedcomIndividual& person) {
    if (picker) overlay::close(picker, QString::fromStdString(person.id()));
  };
  picker = scope->screens().personPicker(trees_, std::move(spec));
  const QVariant picked = co_await overlay::showSheet(this, picker, SheetFractions{0.8, 0.25, 0.8});
  if (!self || !picked.isValid()) co_return;
  state_.rootId = picked.toString().toStdString();
  rebuild();
}

// Gathers portraits and background, then builds the report on a worker. An empty result means that
// the reason has already been shown as a notice, so callers add no message of their own.
QCoro::Task<std::optional<RichReport>> ReportsScreen::build() {
  // Taken before the first wait, so that an error can still be reported when the screen has gone
  // by then.
  const NoticeHandle notices(this);
  QPointer<ReportsScreen> self(this);
  const std::optional<GedcomDocument>& open = trees_.document();
  if (!open || !state_.rootId || !open->individuals().find(*state_.rootId)) {
    notices.show(kChooseRoot, kNoticeMs);
    co_return std::nullopt;
  }
  // The document and the root are copied because the open tree can change during the waits below;
  // the report is built from the tree as it was when asked for.
  GedcomDocument document = *open;
  const std::string rootId = *state_.rootId;
  ReportOptions options = state_.options;
  try {
    ReportEngine::Portraits portraits =
        co_await ReportEngine::portraitsFor(document, rootId, options, trees_.gedcomDirectory());
    // The options are read again after this wait and the next, so a change made on the form in the
    // meantime reaches the build. If the screen has gone, the last copy is used.
    if (self) options = state_.options;
    std::optional<std::string> background = co_await ReportEngine::backgroundFor(options);
    if (self) options = state_.options;
    // The lambda holds copies and does not touch the screen or the provider, which belong to the
    // thread of the interface.
    auto task = worker::run([document, rootId, options, background, portraits] {
      return ReportEngine::build(document, rootId, options, background, portraits);
    });
    // Awaited inside the try, so an exception from the worker is caught here and becomes a notice.
    co_return co_await std::move(task);
  } catch (const std::exception& error) {
    notices.show(QStringLiteral("Could not build the report: ") + errorText(error), kNoticeMs);
  }
  co_return std::nullopt;
}

// Builds the report, prepares its drawing if it has one and opens the dialog. The busy state ends
// before the dialog opens, so the form is usable again however long the preview stays up.
QCoro::Task<void> ReportsScreen::preview() {
  if (state_.busy) co_return;
  QPointer<ReportsScreen> self(this);
  // Set before the rebuild, which draws the buttons disabled from it.
  state_.busy = true;
  rebuild();
  const std::optional<RichReport> report = co_await build();
  // A drawing is read into the list its view paints from on a worker too, so
  // the view's first paint is only the painting.
  std::optional<Drawing> drawing;
  if (report && self) {
    auto task = worker::run([report = *report]() -> std::optional<Drawing> {
      // A drawing that cannot be read is not treated as an error: like a report without a scene it
      // gives none, and previewContent() shows the plain text instead.
      try {
        rd_reader::MapPtr scene = graphic_svg::sceneOf(report);
        if (!scene) return std::nullopt;
        // The list is made from the scene before the scene is moved into the result on the next
        // line; the order cannot be swapped.
        graphic_canvas::PaintList list(scene);
        return Drawing{std::move(scene), std::move(list)};
      } catch (const std::exception&) {
        return std::nullopt;
      }
    });
    drawing = co_await std::move(task);
  }
  if (!self) co_return;
  state_.busy = false;
  rebuild();
  if (!report) co_return;
  // Left until the worker has finished and done here, next to the making of the widgets, before
  // the list is moved into the view.
  if (drawing) drawing->list.preparePainters();
  QWidget* content = previewContent(*report, std::move(drawing));
  // A coroutine of its own that waits for the dialog, so preview() can finish while it is open. It
  // captures nothing: the values come as parameters, which are copied into its frame and outlive
  // the lambda. If the screen has gone, the content has no owner yet and is deleted here.
  [](QPointer<ReportsScreen> context, QWidget* shown) -> QCoro::Task<void> {
    if (!context) {
      delete shown;
      co_return;
    }
    co_await overlay::showDialog(context, shown);
  }(self, content);
}

// Builds, renders, asks for a path and writes the file, in that order, so the save dialog appears
// only for a report that could be made. The busy flag stays set through the dialog and the
// writing.
QCoro::Task<void> ReportsScreen::create() {
  if (state_.busy) co_return;
  QPointer<ReportsScreen> self(this);
  state_.busy = true;
  rebuild();
  const std::optional<RichReport> report = co_await build();
  // build() has already told the user why there is no report; what remains is to release the
  // buttons if the screen is still there.
  if (!report || !self) {
    if (self) {
      state_.busy = false;
      rebuild();
    }
    co_return;
  }
  const NoticeHandle notices(this);
  // Format and title are read now, while the screen is known to exist. After the next wait the
  // members may be gone, so what follows works with locals until `self` is tested again.
  const ReportFormat format = state_.format;
  const std::string ext(extension(format));
  const QString saveTitle = QStringLiteral("Save ") + qs(label(state_.options.type));
  FileDialogs* dialogs = trees_.dialogs();
  // The state object stays while the screen may go.
  GedcomProvider* trees = &trees_;
  try {
    const std::string bytes = co_await ReportEngine::render(*report, format);
    const std::string proposed = ReportEngine::fileName(*report, format);
    // Stays empty when there are no dialogs or the user cancels; then nothing is written and no
    // notice appears.
    std::optional<file_dialogs::SavePath> target;
    if (dialogs) {
      auto asked = file_dialogs::askSavePath(*dialogs, saveTitle, QString::fromStdString(proposed), ext,
                                             trees->filePath());
      target = co_await std::move(asked);
    }
    if (target) {
      // The bytes go to `path`, while the notice names the last segment of `chosen`, the path kept
      // beside it. A failed write throws, so the notice of success is not reached.
      data_files::writeFileAtomically(target->path, bytes);
      notices.show(QStringLiteral("Report saved: ") + QString::fromStdString(lastSegment(target->chosen)), kNoticeMs);
    }
  } catch (const std::exception& error) {
    notices.show(QStringLiteral("Could not create the report: ") + errorText(error), kNoticeMs);
  }
  // Reached alike after a save, a cancelled dialog or a caught error, so none of them leaves the
  // buttons disabled.
  if (self) {
    state_.busy = false;
    rebuild();
  }
}

// Runs one change on a store made for this call. False means that nothing should follow: an
// exception has been shown as a notice, while missing preferences are passed over without one. The
// list in `state_` is not touched; callers reload it with loadPresets().
bool ReportsScreen::changePresets(const std::function<void(const ReportPresetStore&)>& change,
                                  const NoticeHandle& notices) {
  Preferences* preferences = trees_.preferences();
  if (!preferences) return false;
  try {
    PreferencePresetStorage storage(*preferences);
    change(ReportPresetStore(storage));
  } catch (const std::exception& error) {
    notices.show(errorText(error), kNoticeMs);
    return false;
  }
  return true;
}

// Asks for a name, stores the current options under a new id and selects the new preset. It never
// overwrites: saving under an existing name adds a preset with another id.
QCoro::Task<void> ReportsScreen::savePreset() {
  QPointer<ReportsScreen> self(this);
  const NoticeHandle notices(this);
  auto* dialog = new PresetNameDialog(state_.initialPresetName());
  const QVariant answer = co_await overlay::showDialog(this, dialog);
  if (!answer.isValid()) co_return;
  const QString name = answer.toString().trimmed();
  if (name.isEmpty() || !self) co_return;
  ReportPreset preset;
  // The id is the clock's milliseconds times 1000 behind a prefix: 1700000000000 ms gives
  // "user:1700000000000000".
  preset.id = "user:" + std::to_string(ShellSeams::current().now().toMSecsSinceEpoch() * 1000);
  preset.name = name.toStdString();
  preset.options = state_.options;
  if (!changePresets([&preset](const ReportPresetStore& store) { store.save(preset); }, notices)) co_return;
  co_await loadPresets();
  if (!self) co_return;
  // Selected after the reload, when the list contains it. The id is set directly instead of
  // through applyPreset(), so the options on the form are not replaced.
  state_.selectedPresetId = preset.id;
  rebuild();
}

QCoro::Task<void> ReportsScreen::deletePreset() {
  const ReportPreset* selected = state_.selectedPreset();
  // Tested here as well as by the form, which shows the delete button for the user's own presets
  // only.
  if (!selected || selected->builtIn) co_return;
  QPointer<ReportsScreen> self(this);
  const NoticeHandle notices(this);
  // Copied because `selected` points into the list that loadPresets() replaces.
  const std::string id = selected->id;
  if (!changePresets([&id](const ReportPresetStore& store) { store.remove(id); }, notices)) co_return;
  co_await loadPresets();
  if (!self) co_return;
  // Only the selection goes; the options stay on the form as custom settings, so a user who
  // deletes a preset by mistake can save them again.
  state_.selectedPresetId.reset();
  rebuild();
}
