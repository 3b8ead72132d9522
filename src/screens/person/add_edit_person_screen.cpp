/*
 * Builds and runs the form that adds a person to the tree or edits one. The constructor lays out
 * the sections, and an edited person's values follow on a later turn of the event loop. Sex,
 * deceased, parents and relationship live in members while texts stay in their fields; `values()`
 * gathers both into one record. `filled_` keeps the record the form started from, and comparing
 * the two decides whether leaving needs a question. `submit()` checks the name, writes through the
 * provider and pops the page, using the `busy_` and `discarded_` flags that `askToLeave()` also
 * reads. The father and mother lists share one model, refilled when the provider reports a change.
 */
#include "screens/person/add_edit_person_screen.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVariantAnimation>
#include <algorithm>
#include <exception>
#include <unordered_map>
#include <vector>

#include "app/open_tree/gedcom_provider.h"
#include "app/platform/app_errors.h"
#include "screens/shell/app_scope.h"
#include "theme/app_theme.h"
#include "widgets/choice_dialog.h"
#include "widgets/form_combo_box.h"
#include "widgets/notice_host.h"
#include "widgets/page_stack.h"
#include "widgets/pane_scaffold.h"
#include "widgets/progress_ring.h"
#include "widgets/section_label.h"
#include "widgets/shell_animation.h"
#include "widgets/shell_seams.h"
#include "widgets/toggle_switch.h"

namespace {

using person_form::SexChip;

// Opaque colours as 0xAARRGGBB. `showSex` picks them by chip number; the father and mother icons
// use the first two.
constexpr QRgb kMale = 0xFF4A6FA5;
constexpr QRgb kFemale = 0xFF9B4A6A;
constexpr QRgb kUnknown = 0xFF8A7A6A;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The colour `t` of the way (0 to 1) from `from` to `to`, alpha included.
QRgb mixed(QRgb from, QRgb to, double t) {
  // Rounded, not cut off: halfway from 74 to 155 is 114.5 and gives 115. Equal ends give the same
  // value for every `t`, so a part that does not change keeps its exact colour through a fade.
  const auto channel = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
  return qRgba(channel(qRed(from), qRed(to)), channel(qGreen(from), qGreen(to)), channel(qBlue(from), qBlue(to)),
               channel(qAlpha(from), qAlpha(to)));
}

// What was thrown, in its own words: a state error or plain exception
// without the prefix it prints with.
QString errorText(const std::exception& error) {
  if (const auto* state = dynamic_cast<const StateError*>(&error)) return qs(state->message());
  if (const auto* plain = dynamic_cast<const PlainException*>(&error)) return qs(plain->message());
  return QString::fromUtf8(error.what());
}
// The field's text as UTF-8, untrimmed: blanks typed around a value reach `values()` as they are.
std::string text(const QLineEdit* edit) { return edit->text().toStdString(); }

// The format is forced because a QLabel guesses it by default, and a text that looks like HTML
// would be drawn as rich text.
QLabel* plain(const QString& content, const TextStyle& style, QWidget* parent) {
  QLabel* label = app_theme::plainLabel(content, style, parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// A rounded card holding a column of elements.
QWidget* formSection(QVBoxLayout*& column) {
  // Made without a parent; the layout the caller adds it to adopts it. `column` comes back as the
  // card's own layout, owned by the card.
  auto* card = new QFrame();
  card->setObjectName(QStringLiteral("formSection"));
  // The selector names the object because QLabel derives from QFrame: a bare type selector would
  // draw the border around the labels inside the card too.
  card->setStyleSheet(QStringLiteral("QFrame#formSection { background: %1; border: 1px solid %2; border-radius: 12px; }")
                          .arg(app_theme::css(ink::card), app_theme::css(ink::hairline)));
  column = new QVBoxLayout(card);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  return card;
}

// Two elements side by side, equally wide.
QHBoxLayout* pair(QVBoxLayout* into) {
  auto* row = new QHBoxLayout();
  // The row sets no widths itself. They come out equal because the callers add both elements with
  // stretch 1.
  row->setSpacing(12);
  into->addLayout(row);
  return row;
}

// The people the father and mother lists offer: "— None —" first, then the
// tree's people in `GedcomDocument::sortedIndividuals` order. One model
// serves both lists; no widget is made per person. A refill after a change
// of the tree works out the texts of the people who changed only and puts
// them in their places among the others; the rows stay when no one changed.
class PeopleModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  // Walks the new people once, reusing the cached entry of whoever is unchanged, then returns
  // without a reset, places the few fresh rows or sorts all of them. A null document means no
  // tree, which leaves only the "None" row.
  void setPeople(const GedcomDocument* document) {
    if (!document) {
      shown_.reset();
      beginResetModel();
      // `rows_` and `order_` point into `cache_`, so all three are emptied together, inside the
      // reset.
      rows_.clear();
      order_.clear();
      cache_.clear();
      endResetModel();
      return;
    }
    // The same people as last time: an edit of the families only, or none.
    if (shown_ && &shown_->individuals() == &document->individuals()) return;
    // The address test above relies on the last tree being held: the address of a freed map could
    // turn up again for other people.
    shown_ = *document;
    // Entries met in this pass take the new number; one left with an older number belongs to a
    // person who is gone.
    ++generation_;
    const GedcomDocument::IndividualMap& people = document->individuals();
    // Differing counts settle the question at once. They also keep the index into `order_` further
    // down in range, as it is read only while the counts are equal.
    bool reordered = people.size() != order_.size();
    std::vector<Entry*> entries;
    entries.reserve(people.size());
    std::vector<Entry*> fresh;
    for (const auto& [id, person] : people) {
      // Most people keep their place in the tree's order: looked up there first.
      const std::size_t position = entries.size();
      bool added = false;
      // The guess holds until people are added, removed or moved. With A, B, C and then B removed,
      // C comes at position 1 where `order_` still has B, so it is looked up in the map instead.
      Entry* found = position < order_.size() && order_[position]->person.id() == id ? order_[position] : nullptr;
      if (!found) {
        // An unordered_map does not move its elements when it grows, so the pointers in `order_`,
        // `rows_` and `entries` survive this insertion.
        auto emplaced = cache_.try_emplace(id);
        found = &emplaced.first->second;
        added = emplaced.second;
      }
      Entry& entry = *found;
      entry.position = position;
      entry.generation = generation_;
      // A new entry still holds an empty person, so it must not be compared: someone without names
      // or dates could equal it and would never get a text.
      entry.placed = !added && sameTexts(entry.person, person);
      // An entry whose texts match keeps its older copy of the person. That is enough here, as the
      // lists only use the id and what `sameTexts` compares.
      if (!entry.placed) {
        entry.person = person;
        entry.key = qs(person.sortName());
        entry.text = qs(person_form::personOptionText(person));
        fresh.push_back(&entry);
      }
      if (!reordered && order_[entries.size()] != &entry) reordered = true;
      entries.push_back(&entry);
    }
    // Returning before the reset leaves the lists' current rows alone. A removal cannot slip
    // through: it changes the count, or the person who fills the gap is fresh.
    if (fresh.empty() && !reordered) return;

    beginResetModel();
    // A person who stayed keeps their place: removals keep the others'
    // order, so the rows stay sorted.
    std::erase_if(rows_, [this](const Entry* entry) { return entry->generation != generation_ || !entry->placed; });
    // Must come after the rows were purged, since that test reads the entries erased here. Every
    // person has an entry by now, so a larger cache means leftovers.
    if (cache_.size() > people.size()) {
      std::erase_if(cache_, [this](const auto& item) { return item.second.generation != generation_; });
    }
    order_ = entries;
    // Placing rows one by one pays off only for a few. Of 1000 people, 62 fresh ones are inserted
    // (62 * 16 = 992) and 63 cause a full sort (1008). The second test falls back to the sort when
    // the kept and fresh rows do not add up to the whole tree.
    if (fresh.size() * 16 > entries.size() || rows_.size() + fresh.size() != entries.size()) {
      rows_ = entries;
      std::sort(rows_.begin(), rows_.end(), before);
    } else {
      // Each binary search needs `rows_` sorted, the rows inserted earlier in this loop included.
      for (Entry* entry : fresh) rows_.insert(std::upper_bound(rows_.begin(), rows_.end(), entry, before), entry);
    }
    endResetModel();
  }
  // The row of the person, -1 for none or an id the lists do not hold.
  int rowOf(const std::optional<std::string>& id) const {
    if (!id) return -1;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      // Row 0 is "None", so `rows_[0]` is shown at row 1.
      if (rows_[i]->person.id() == *id) return static_cast<int>(i) + 1;
    }
    return -1;
  }
  // The reverse of `rowOf`: the "None" row, -1 and a row past the end all give no id.
  std::optional<std::string> idAt(int row) const {
    if (row < 1 || row > static_cast<int>(rows_.size())) return std::nullopt;
    return rows_[static_cast<std::size_t>(row - 1)]->person.id();
  }

  int rowCount(const QModelIndex& parent = {}) const override {
    // A flat list, so a valid parent has no rows. Without any people the count is still 1, for
    // "None".
    return parent.isValid() ? 0 : static_cast<int>(rows_.size()) + 1;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const int row = index.row();
    if (role == Qt::DisplayRole) return row == 0 ? QStringLiteral("\u2014 None \u2014") : rows_[row - 1]->text;
    if (role == Qt::ForegroundRole && row == 0) return QColor::fromRgba(ink::muted);
    return {};
  }

 private:
  // What the lists need for one person, kept across refills so that texts are converted again only
  // after a change.
  struct Entry {
    GedcomIndividual person;
    // `GedcomIndividual::sortName` in UTF-16, compared by code units.
    QString key;
    QString text;
    // Place in the tree's order; the last refill that saw the person.
    std::size_t position = 0;
    std::uint64_t generation = 0;
    // False when the texts were made anew and the row must be placed.
    bool placed = false;
  };
  // By name, ties in the tree's order.
  static bool before(const Entry* a, const Entry* b) {
    // The position makes the order total: two people with the same key at positions 3 and 7 always
    // come in that order. So the unstable `std::sort` and the single insertion agree on where a
    // row belongs.
    const int order = QString::compare(a->key, b->key, Qt::CaseSensitive);
    return order != 0 ? order < 0 : a->position < b->position;
  }
  // What the sort key and the text are made of.
  static bool sameTexts(const GedcomIndividual& a, const GedcomIndividual& b) {
    // A missing event and an event without a date count as equal.
    const auto dateOf = [](const std::optional<GedcomEvent>& event) {
      return event ? event->date() : std::optional<std::string>();
    };
    // Has to cover every value that `sortName` and `personOptionText` read; one left out would
    // keep an old text on show after an edit of it.
    return a.givenName() == b.givenName() && a.surname() == b.surname() && dateOf(a.birth()) == dateOf(b.birth()) &&
           dateOf(a.death()) == dateOf(b.death()) && a.isDeceased() == b.isDeceased();
  }

  // The tree last shown, held so that its people stay what they were.
  std::optional<GedcomDocument> shown_;
  // Owns the entries, by person id. Erasing one leaves dangling pointers in the two lists below
  // unless they are renewed in the same refill.
  std::unordered_map<std::string, Entry> cache_;
  // The entries in the tree's order, and in the lists' order.
  std::vector<Entry*> order_;
  std::vector<Entry*> rows_;
  std::uint64_t generation_ = 0;
};

QComboBox* dropdown(QWidget* parent) {
  auto* box = new FormComboBox(parent);
  // Sizes the box by a fixed number of characters instead of measuring every item, which would be
  // slow for a large tree and let one long name widen the form.
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box->setMinimumContentsLength(8);
  box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  if (auto* view = qobject_cast<QListView*>(box->view())) {
    // The popup measures one row and takes the rest to be as high, so opening it does not ask for
    // the size of every person's row.
    view->setUniformItemSizes(true);
    view->setTextElideMode(Qt::ElideRight);
  }
  return box;
}

// Adding `control` to the layout moves it into the returned box, whatever parent it was made with.
// The box itself waits for the caller's layout to adopt it.
QWidget* labelled(const QString& label, QWidget* control, QWidget* icon = nullptr) {
  auto* box = new QWidget();
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* top = new QHBoxLayout();
  top->setSpacing(6);
  if (icon) top->addWidget(icon);
  top->addWidget(plain(label, AppTheme::theme().text.labelLarge.withColour(ink::secondaryText), box), 1);
  column->addLayout(top);
  column->addWidget(control);
  return box;
}

}  // namespace

AddEditPersonScreen::AddEditPersonScreen(GedcomProvider& trees, PersonFormIntent intent, QWidget* parent)
    : QWidget(parent), trees_(trees), intent_(std::move(intent)) {
  setObjectName(QStringLiteral("addEditPerson"));
  PageStack::setLeaveQuestion(this, [this] { return askToLeave(); });
  const person_form::Values start = person_form::startValues(intent_);
  // The baseline for `hasChanges`. It stays as it is for a new person; `fill` replaces it for an
  // edited one.
  filled_ = start;
  sex_ = start.sex;
  fatherId_ = start.fatherId;
  motherId_ = start.motherId;
  parentageBasis_ = start.parentageBasis;
  unionFormality_ = start.unionFormality;

  saveAction_ = new QPushButton(QStringLiteral("Save"));
  saveAction_->setObjectName(QStringLiteral("saveAction"));
  saveAction_->setFlat(true);
  saveAction_->setCursor(Qt::PointingHandCursor);
  saveAction_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; font-weight: 700; border: none; padding: 6px 12px; }"
                                            "QPushButton:disabled { color: %2; }")
                                 .arg(app_theme::css(ink::brown), app_theme::css(ink::muted)));
  connect(saveAction_, &QPushButton::clicked, this, &AddEditPersonScreen::submit);

  auto* scroll = new QScrollArea();
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget();
  page->setObjectName(QStringLiteral("formPage"));
  auto* centring = new QHBoxLayout(page);
  centring->setContentsMargins(16, 16, 16, 24);
  auto* columnBox = new QWidget(page);
  columnBox->setMaximumWidth(660);
  auto* column = new QVBoxLayout(columnBox);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  // The column's stretch of 1000 against 1 on each side gives it nearly all the width until its
  // maximum. With 1000 pixels inside the margins it stops at 660 and each side gets 170.
  centring->addStretch(1);
  centring->addWidget(columnBox, 1000, Qt::AlignTop);
  centring->addStretch(1);
  scroll->setWidget(page);

  if (intent_.subtitle) {
    auto* box = new QFrame(columnBox);
    box->setObjectName(QStringLiteral("formBanner"));
    box->setStyleSheet(QStringLiteral("QFrame#formBanner { background: %1; border: 1px solid %2; border-radius: 10px; }")
                           .arg(app_theme::css(app_theme::withOpacity(ink::brown, 0.08)),
                                app_theme::css(app_theme::withOpacity(ink::brown, 0.25))));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    auto* glyph = new QLabel(box);
    glyph->setPixmap(app_theme::iconPixmap(QStringLiteral("link"), ink::brown, 18));
    row->addWidget(glyph);
    TextStyle style = AppTheme::theme().text.bodyMedium.withColour(ink::brown);
    style.weight = 600;
    banner_ = plain(qs(*intent_.subtitle), style, box);
    banner_->setWordWrap(true);
    row->addWidget(banner_, 1);
    column->addWidget(box);
  }
  column->addWidget(identitySection());
  column->addWidget(birthSection());
  column->addWidget(deathSection());
  // Relationship and parents are asked for a new person only. While editing, their widgets do not
  // exist, which is why the accessors for them test for null.
  if (!editing()) {
    // Stored before the section is built, because `showRelationshipNote` reads `question_` and not
    // the argument.
    question_ = person_form::relationshipQuestion(intent_);
    if (question_) column->addWidget(relationshipSection(*question_));
    if (person_form::showsParents(intent_)) column->addWidget(parentsSection());
  }
  column->addWidget(notesSection());

  mainButton_ = new QPushButton(editing() ? QStringLiteral("Save Changes") : QStringLiteral("Add to Family Tree"),
                                columnBox);
  mainButton_->setObjectName(QStringLiteral("mainButton"));
  mainButton_->setIcon(app_theme::icon(editing() ? QStringLiteral("device-floppy") : QStringLiteral("user-plus"),
                                       0xFFFFFFFF, 18));
  mainButton_->setFixedSize(260, 44);
  mainButton_->setCursor(Qt::PointingHandCursor);
  mainButton_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: "
                                            "10px; font-weight: 700; } QPushButton:disabled { background: %2; }")
                                 .arg(app_theme::css(ink::brown), app_theme::css(app_theme::withOpacity(ink::brown, 0.6))));
  connect(mainButton_, &QPushButton::clicked, this, &AddEditPersonScreen::submit);
  column->addWidget(mainButton_, 0, Qt::AlignHCenter);
  column->addStretch(1);

  scaffold_ = new PaneScaffold(title(), QStringLiteral("user-plus"), {saveAction_}, scroll, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scaffold_);

  // These three calls need every section in place: they reach the chips, the switch, the death
  // block and both tolerance rows.
  showSex();
  setDeceased(false, false);
  showTolerances();
  // Runs once control is back in the event loop, so the fields are still empty when the
  // constructor returns. The timer is bound to `this` and is dropped if the form goes first.
  if (editing()) QTimer::singleShot(0, this, &AddEditPersonScreen::fill);
}

// Every `Field` has to be made here once: `field()` hands out the pointer stored here, and
// `values()` uses it without a test.
QLineEdit* AddEditPersonScreen::lineField(Field which, const QString& label, const QString& hint, QVBoxLayout* into) {
  auto* edit = new QLineEdit();
  edit->setPlaceholderText(hint);
  auto* box = labelled(label, edit);
  into->addWidget(box);
  fields_[static_cast<int>(which)] = edit;
  return edit;
}

void AddEditPersonScreen::eventFields(QVBoxLayout* into, QWidget* parent, Field date, const QString& dateHint,
                                      const QString& placeHint) {
  // `date` decides the whole group. `birthDate` brings the birth place, birth tolerance and row 0;
  // anything else the death fields and row 1.
  const bool birth = date == Field::birthDate;
  auto* row = pair(into);
  auto* dateColumn = new QVBoxLayout();
  auto* placeColumn = new QVBoxLayout();
  row->addLayout(dateColumn, 1);
  row->addLayout(placeColumn, 1);
  QLineEdit* dateField = lineField(date, QStringLiteral("Date"), dateHint, dateColumn);
  lineField(birth ? Field::birthPlace : Field::deathPlace, QStringLiteral("Place"), placeHint, placeColumn);
  auto* tolerance = new QWidget(parent);
  auto* toleranceColumn = new QVBoxLayout(tolerance);
  toleranceColumn->setContentsMargins(0, 0, 0, 0);
  lineField(birth ? Field::birthTolerance : Field::deathTolerance, QStringLiteral("How approximate? (\u00b1 years)"),
            QStringLiteral("e.g. 1 if you know it within a year \u2014 blank leaves it at 5"), toleranceColumn);
  toleranceRows_[birth ? 0 : 1] = tolerance;
  into->addWidget(tolerance);
  // `textChanged` also fires for `setText`, so the dates set in `fill` show or hide their
  // tolerance rows without a further call.
  connect(dateField, &QLineEdit::textChanged, this, &AddEditPersonScreen::showTolerances);
}

QWidget* AddEditPersonScreen::identitySection() {
  QVBoxLayout* column = nullptr;
  QWidget* card = formSection(column);
  column->addWidget(new SectionLabel(QStringLiteral("Identity"), QStringLiteral("id-badge"), card));
  auto* names = pair(column);
  auto* givenBox = new QWidget(card);
  auto* givenColumn = new QVBoxLayout(givenBox);
  givenColumn->setContentsMargins(0, 0, 0, 0);
  givenColumn->setSpacing(4);
  lineField(Field::givenName, QStringLiteral("Given Name(s)"), QStringLiteral("e.g. John William"), givenColumn);
  nameError_ = plain(QString(), AppTheme::theme().text.bodySmall.withColour(AppTheme::theme().colours.error), givenBox);
  nameError_->setObjectName(QStringLiteral("nameError"));
  // Wrapped, so that the error never widens its column past the surname's.
  nameError_->setWordWrap(true);
  nameError_->hide();
  givenColumn->addWidget(nameError_);
  givenColumn->addStretch(1);
  names->addWidget(givenBox, 1);
  auto* surnameBox = new QWidget(card);
  auto* surnameColumn = new QVBoxLayout(surnameBox);
  surnameColumn->setContentsMargins(0, 0, 0, 0);
  lineField(Field::surname, QStringLiteral("Surname"), QStringLiteral("e.g. Smith"), surnameColumn);
  // Holds the surname at the top, level with the given name, when the error text makes the other
  // column taller.
  surnameColumn->addStretch(1);
  names->addWidget(surnameBox, 1);

  column->addWidget(plain(QStringLiteral("Sex"), AppTheme::theme().text.labelLarge.withColour(ink::secondaryText), card));
  auto* chips = new QHBoxLayout();
  chips->setSpacing(8);
  const struct {
    SexChip chip;
    const char* label;
    const char* icon;
  } kinds[] = {{SexChip::male, "Male", "gender-male"},
               {SexChip::female, "Female", "gender-female"},
               {SexChip::unknown, "Unknown", "help"}};
  for (const auto& kind : kinds) {
    auto* chip = new QPushButton(QString::fromLatin1(kind.label), card);
    chip->setObjectName(QStringLiteral("sexChip") + QString::fromLatin1(kind.label));
    // Kept on the chip because `paintChips` makes the icon anew for each colour and needs its name
    // again.
    chip->setProperty("iconName", QString::fromLatin1(kind.icon));
    chip->setCursor(Qt::PointingHandCursor);
    chip->setMinimumHeight(40);
    chip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const SexChip which = kind.chip;
    connect(chip, &QPushButton::clicked, this, [this, which] {
      // The new value depends on the tapped chip and the present one together. The chips are then
      // drawn from `sex_`, not from the button's own state.
      sex_ = person_form::afterTap(which, sex_);
      showSex(true);
    });
    chips_[static_cast<int>(which)] = chip;
    chips->addWidget(chip, 1);
  }
  column->addLayout(chips);
  return card;
}

QWidget* AddEditPersonScreen::birthSection() {
  QVBoxLayout* column = nullptr;
  QWidget* card = formSection(column);
  column->addWidget(new SectionLabel(QStringLiteral("Birth"), QStringLiteral("baby-carriage"), card));
  eventFields(column, card, Field::birthDate, QStringLiteral("e.g. 15 JAN 1950 or ABT 1920"),
              QStringLiteral("e.g. London, England"));
  return card;
}

QWidget* AddEditPersonScreen::deathSection() {
  QVBoxLayout* column = nullptr;
  QWidget* card = formSection(column);
  auto* heading = new QHBoxLayout();
  heading->addWidget(new SectionLabel(QStringLiteral("Death"), QStringLiteral("feather"), card), 1);
  heading->addWidget(plain(QStringLiteral("Deceased"), AppTheme::theme().text.bodyMedium, card));
  deceasedSwitch_ = new ToggleSwitch(QStringLiteral("Deceased"), card, ink::claret);
  deceasedSwitch_->setObjectName(QStringLiteral("deceasedSwitch"));
  // `clicked` comes from the user only. `setDeceased` calls `setChecked`, which does not emit it,
  // so the two do not call each other in a loop.
  connect(deceasedSwitch_, &QAbstractButton::clicked, this, [this](bool on) { setDeceased(on, true); });
  heading->addWidget(deceasedSwitch_);
  column->addLayout(heading);

  deathBlock_ = new QWidget(card);
  deathBlock_->setObjectName(QStringLiteral("deathFields"));
  auto* block = new QVBoxLayout(deathBlock_);
  block->setContentsMargins(0, 0, 0, 0);
  block->setSpacing(12);
  eventFields(block, deathBlock_, Field::deathDate, QStringLiteral("e.g. 3 MAR 2015"),
              QStringLiteral("e.g. Edinburgh, Scotland"));
  column->addWidget(deathBlock_);

  // The block opens and closes by its maximum height. At the end of a run `finished` calls
  // `setDeceased` without animation, which lifts the limit or hides the block. `stop()` does not
  // emit `finished`, so an interrupted run skips that step.
  deathSize_ = new QVariantAnimation(this);
  deathSize_->setEasingCurve(QEasingCurve::InOutCubic);
  connect(deathSize_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { deathBlock_->setMaximumHeight(value.toInt()); });
  connect(deathSize_, &QVariantAnimation::finished, this, [this] { setDeceased(deceased_, false); });
  return card;
}

QWidget* AddEditPersonScreen::relationshipSection(const person_form::RelationshipQuestion& question) {
  QVBoxLayout* column = nullptr;
  QWidget* card = formSection(column);
  auto* heading = new SectionLabel(qs(question.heading), QStringLiteral("users"), card);
  relationshipHeading_ = heading->findChild<QLabel*>(QStringLiteral("sectionText"));
  column->addWidget(heading);
  relationship_ = dropdown(card);
  relationship_->setObjectName(QStringLiteral("relationshipChoice"));
  // The question is about either the union or the parentage, and the list edits the matching
  // member. The handler below and `showRelationshipNote` make the same choice and have to stay in
  // step.
  const std::string& held = question.formality ? unionFormality_ : parentageBasis_;
  for (const person_form::ChoiceOption& option : question.options) {
    relationship_->addItem(qs(option.label), qs(option.value));
    if (option.value == held) relationship_->setCurrentIndex(relationship_->count() - 1);
  }
  column->addWidget(labelled(qs(question.label), relationship_));
  TextStyle noteStyle = AppTheme::theme().text.bodySmall.withColour(ink::muted).withSize(11);
  relationshipNote_ = plain(QString(), noteStyle, card);
  QFont italic = relationshipNote_->font();
  italic.setItalic(true);
  relationshipNote_->setFont(italic);
  relationshipNote_->setWordWrap(true);
  // The negative top margin draws the note closer to the list: the spacing of 12 and a margin of 6
  // - 12 = -6 leave a gap of 6.
  relationshipNote_->setContentsMargins(0, 6 - column->spacing(), 0, 0);
  column->addWidget(relationshipNote_);
  // `activated` reports only a choice made by the user, so presetting the current item above does
  // not write the member back.
  connect(relationship_, &QComboBox::activated, this, [this](int index) {
    if (index < 0 || !question_) return;
    (question_->formality ? unionFormality_ : parentageBasis_) = relationship_->itemData(index).toString().toStdString();
    showRelationshipNote();
  });
  showRelationshipNote();
  return card;
}

QWidget* AddEditPersonScreen::parentsSection() {
  QVBoxLayout* column = nullptr;
  parents_ = formSection(column);
  column->addWidget(new SectionLabel(QStringLiteral("Parents"), QStringLiteral("users"), parents_));
  // Owned by the card: `setModel` does not take ownership, and the one model serves both lists.
  auto* model = new PeopleModel(parents_);
  auto* row = pair(column);
  const auto list = [&](bool father) {
    QComboBox* box = dropdown(parents_);
    box->setObjectName(father ? QStringLiteral("fatherList") : QStringLiteral("motherList"));
    box->setModel(model);
    box->setPlaceholderText(father ? QStringLiteral("Select father") : QStringLiteral("Select mother"));
    auto* icon = new QLabel();
    icon->setPixmap(app_theme::iconPixmap(father ? QStringLiteral("gender-male") : QStringLiteral("gender-female"),
                                          father ? kMale : kFemale, 16));
    row->addWidget(labelled(father ? QStringLiteral("Father") : QStringLiteral("Mother"), box, icon), 1);
    // Captures by value, since it outlives this function while `list` itself does not.
    connect(box, &QComboBox::activated, this, [this, box, model, father](int index) {
      std::optional<std::string>& chosen = father ? fatherId_ : motherId_;
      chosen = model->idAt(index);
      // After "None" the list goes back to having no current item, so it shows "Select father" or
      // "Select mother" again and not the "None" text.
      if (!chosen) box->setCurrentIndex(-1);
    });
    return box;
  };
  // Both lists have to exist before `fillParents` runs, as it sets the current row of each.
  fatherList_ = list(true);
  motherList_ = list(false);
  fillParents();
  connect(&trees_, &GedcomProvider::changed, this, &AddEditPersonScreen::fillParents);
  return parents_;
}

QWidget* AddEditPersonScreen::notesSection() {
  QVBoxLayout* column = nullptr;
  QWidget* card = formSection(column);
  column->addWidget(new SectionLabel(QStringLiteral("Notes"), QStringLiteral("file-text"), card));
  notes_ = new QPlainTextEdit(card);
  notes_->setObjectName(QStringLiteral("notes"));
  notes_->setPlaceholderText(QStringLiteral("Any additional notes\u2026"));
  // Four lines of text and 20 pixels for the frame and margins: a line spacing of 17 gives 88.
  // Longer notes scroll inside the field.
  notes_->setFixedHeight(notes_->fontMetrics().lineSpacing() * 4 + 20);
  column->addWidget(labelled(QStringLiteral("Notes"), notes_));
  return card;
}

void AddEditPersonScreen::fillParents() {
  // Either list would do, since both hold the same model. The cast relies on `parentsSection`
  // having set it.
  auto* model = static_cast<PeopleModel*>(fatherList_->model());
  const GedcomDocument* document = trees_.document() ? &*trees_.document() : nullptr;
  model->setPeople(document);
  // A reset of the model drops the current rows and an insertion shifts them, so both are found
  // again from the ids, which are the actual choice.
  fatherList_->setCurrentIndex(model->rowOf(fatherId_));
  motherList_->setCurrentIndex(model->rowOf(motherId_));
}

// Shows the stored person. Without a tree, or with the person no longer in it, the form stays as
// the constructor left it.
void AddEditPersonScreen::fill() {
  const std::optional<GedcomDocument>& document = trees_.document();
  if (!document || !intent_.personId) return;
  const GedcomIndividual* person = document->individuals().find(*intent_.personId);
  if (!person) return;
  // The same record becomes the texts on show and the new baseline, so a form nobody has touched
  // counts as unchanged.
  filled_ = person_form::filledFrom(filled_, *person);
  field(Field::givenName)->setText(qs(filled_.givenName));
  field(Field::surname)->setText(qs(filled_.surname));
  field(Field::birthDate)->setText(qs(filled_.birthDate));
  field(Field::birthPlace)->setText(qs(filled_.birthPlace));
  field(Field::deathDate)->setText(qs(filled_.deathDate));
  field(Field::deathPlace)->setText(qs(filled_.deathPlace));
  notes_->setPlainText(qs(filled_.notes));
  field(Field::birthTolerance)->setText(qs(filled_.birthTolerance));
  field(Field::deathTolerance)->setText(qs(filled_.deathTolerance));
  sex_ = filled_.sex;
  showSex();
  setDeceased(filled_.deceased, false);
}

// Reads hidden fields too: a death date typed before the switch was turned off is still in the
// record, next to `deceased` being false.
person_form::Values AddEditPersonScreen::values() const {
  person_form::Values v;
  v.givenName = text(field(Field::givenName));
  v.surname = text(field(Field::surname));
  v.birthDate = text(field(Field::birthDate));
  v.birthPlace = text(field(Field::birthPlace));
  v.deathDate = text(field(Field::deathDate));
  v.deathPlace = text(field(Field::deathPlace));
  v.notes = notes_->toPlainText().toStdString();
  v.birthTolerance = text(field(Field::birthTolerance));
  v.deathTolerance = text(field(Field::deathTolerance));
  v.sex = sex_;
  v.deceased = deceased_;
  v.fatherId = fatherId_;
  v.motherId = motherId_;
  v.parentageBasis = parentageBasis_;
  v.unionFormality = unionFormality_;
  return v;
}

QString AddEditPersonScreen::title() const {
  if (intent_.title) return qs(*intent_.title);
  return editing() ? QStringLiteral("Edit Person") : QStringLiteral("Add Person");
}

QString AddEditPersonScreen::bannerText() const { return banner_ ? banner_->text() : QString(); }
// `isHidden` tells whether the label itself was hidden, so the answer is right even before the
// window is shown, when `isVisible` would be false.
QString AddEditPersonScreen::nameErrorText() const { return nameError_->isHidden() ? QString() : nameError_->text(); }

bool AddEditPersonScreen::toleranceShown(Field dateField) const {
  // The row's own flag does not tell when the block around it is hidden, so the death row needs
  // both tests.
  if (dateField == Field::deathDate) return deathFieldsShown() && !toleranceRows_[1]->isHidden();
  return !toleranceRows_[0]->isHidden();
}

// While the block is closing it is still visible, so `deceased_` is asked as well; the fields
// count as gone from the moment of the click.
bool AddEditPersonScreen::deathFieldsShown() const { return deceased_ && !deathBlock_->isHidden(); }
QString AddEditPersonScreen::relationshipHeading() const {
  return relationshipHeading_ ? relationshipHeading_->text() : QString();
}
QString AddEditPersonScreen::relationshipNote() const {
  return relationshipNote_ && !relationshipNote_->isHidden() ? relationshipNote_->text() : QString();
}
bool AddEditPersonScreen::parentsShown() const { return parents_ != nullptr; }
QLineEdit* AddEditPersonScreen::field(Field which) const { return fields_[static_cast<int>(which)]; }
QAbstractButton* AddEditPersonScreen::sexChip(SexChip chip) const { return chips_[static_cast<int>(chip)]; }

void AddEditPersonScreen::showSex(bool animate) {
  // In the order of `SexChip`, whose values also number `chips_`, `chipFrom_` and `chipTo_`.
  const QRgb colours[] = {kMale, kFemale, kUnknown};
  bool changed = false;
  for (int i = 0; i < 3; ++i) {
    QPushButton* chip = chips_[i];
    const bool selected = person_form::chipSelected(static_cast<SexChip>(i), sex_);
    const ChipLook target = selected ? ChipLook{app_theme::withOpacity(colours[i], 0.15), colours[i], colours[i], colours[i]}
                                     : ChipLook{ink::page, ink::ornament, ink::text, ink::muted};
    // True on the first call or when a chip's selection differs from the one it was last given;
    // only then is there something to fade.
    if (!chipFade_ || chip->property("selected").toBool() != selected) changed = true;
    chip->setProperty("selected", selected);
    // A fade starts from what is drawn now, even halfway through another.
    chipFrom_[i] = chipFade_ ? ChipLook{static_cast<QRgb>(chip->property("fill").toUInt()),
                                        sexChipColour(static_cast<SexChip>(i)),
                                        static_cast<QRgb>(chip->property("label").toUInt()),
                                        static_cast<QRgb>(chip->property("icon").toUInt())}
                             : target;
    chipTo_[i] = target;
  }
  // Its absence marks the first call. Both ends of the fade are then the target, so the first
  // painting is right at any progress.
  if (!chipFade_) chipFade_ = new ShellAnimation([this] { paintChips(); }, this);
  if (animate && changed) {
    chipFade_->start(150);
  } else {
    chipFade_->stop();
    paintChips();
  }
}

// Draws the chips at the fade's present progress, and keeps what was drawn in properties of the
// chip, from which `showSex` starts the next fade.
void AddEditPersonScreen::paintChips() {
  const double t = chipFade_->progress();
  for (int i = 0; i < 3; ++i) {
    QPushButton* chip = chips_[i];
    const ChipLook look{mixed(chipFrom_[i].fill, chipTo_[i].fill, t), mixed(chipFrom_[i].border, chipTo_[i].border, t),
                        mixed(chipFrom_[i].label, chipTo_[i].label, t), mixed(chipFrom_[i].icon, chipTo_[i].icon, t)};
    // Selected chips have a thicker border and less padding, with equal sums: 2 + 6 and 1 + 7 make
    // 8 above and below, 2 + 10 and 1 + 11 make 12 at the sides.
    const bool selected = chip->property("selected").toBool();
    // A chip that looks the same is skipped, as setting a style sheet makes Qt work out its style
    // again on every step of the fade. An unset border means the chip was never painted.
    if (chip->property("border").isValid() && chip->property("border").toUInt() == look.border &&
        chip->property("fill").toUInt() == look.fill && chip->property("label").toUInt() == look.label &&
        chip->property("icon").toUInt() == look.icon && chip->property("drawnSelected").toBool() == selected) {
      continue;
    }
    chip->setProperty("fill", look.fill);
    chip->setProperty("border", look.border);
    chip->setProperty("label", look.label);
    chip->setProperty("icon", look.icon);
    chip->setProperty("drawnSelected", selected);
    chip->setIcon(app_theme::icon(chip->property("iconName").toString(), look.icon, 18));
    // The border's width and the label's weight change at once; the
    // padding keeps the chip's size.
    chip->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: %2px solid %3; border-radius: 10px; "
                                       "color: %4; font-weight: %5; padding: %6px %7px; }")
                            .arg(app_theme::css(look.fill))
                            .arg(selected ? 2 : 1)
                            .arg(app_theme::css(look.border), app_theme::css(look.label))
                            .arg(selected ? 700 : 400)
                            .arg(selected ? 6 : 7)
                            .arg(selected ? 10 : 11));
  }
}

// The border as drawn now, so a value between two colours during a fade, and 0 before the first
// painting.
QRgb AddEditPersonScreen::sexChipColour(SexChip chip) const {
  return static_cast<QRgb>(chips_[static_cast<int>(chip)]->property("border").toUInt());
}

// The one place that changes the deceased state, for the switch, for `fill` and for the end of the
// animation. The member and the switch change at once; only the block's height may follow over
// time.
void AddEditPersonScreen::setDeceased(bool on, bool animate) {
  deceased_ = on;
  deceasedSwitch_->setChecked(on);
  const int length = animate ? ShellSeams::current().animationMs(200) : 0;
  // The direct way, which also ends a run in progress. The maximum has to be lifted, or the block
  // would stay cut at the last height and could not grow when a tolerance row appears.
  if (length <= 0) {
    deathSize_->stop();
    deathBlock_->setMaximumHeight(QWIDGETSIZE_MAX);
    deathBlock_->setVisible(on);
    return;
  }
  // A click during a run starts from the height reached so far, so the block turns round without a
  // jump.
  const int from = deathBlock_->isVisible() ? deathBlock_->height() : 0;
  // Shown in both directions: a block being closed has to stay visible until its height has
  // reached 0.
  deathBlock_->setVisible(true);
  const int to = on ? deathBlock_->sizeHint().height() : 0;
  deathSize_->stop();
  deathSize_->setDuration(length);
  deathSize_->setStartValue(from);
  deathSize_->setEndValue(to);
  // Set before the start, so that a block just made visible is not drawn at full height first.
  deathBlock_->setMaximumHeight(from);
  deathSize_->start();
}

// Hiding a row does not clear it: a tolerance typed earlier is back when the date becomes
// approximate again.
void AddEditPersonScreen::showTolerances() {
  toleranceRows_[0]->setVisible(person_form::isApproximate(text(field(Field::birthDate))));
  toleranceRows_[1]->setVisible(person_form::isApproximate(text(field(Field::deathDate))));
}

// Needs `question_` to be set. A value without an option, or an option without a note, hides the
// label.
void AddEditPersonScreen::showRelationshipNote() {
  std::optional<std::string> note;
  const std::string& held = question_->formality ? unionFormality_ : parentageBasis_;
  for (const person_form::ChoiceOption& option : question_->options) {
    if (option.value == held) note = option.note;
  }
  relationshipNote_->setText(note ? qs(*note) : QString());
  relationshipNote_->setVisible(note.has_value());
}

// `busy_` is the actual lock, read by `submit` and `askToLeave`; the buttons only show it.
void AddEditPersonScreen::setBusy(bool on) {
  busy_ = on;
  saveAction_->setEnabled(!on);
  progress_ring::setBusy(mainButton_, on);
}

// Compares values and not keystrokes: a letter typed and deleted again is no change.
bool AddEditPersonScreen::hasChanges() const { return values() != filled_; }

// Answers whether the page may go: at once when nothing would be lost, otherwise after the dialog.
QCoro::Task<bool> AddEditPersonScreen::askToLeave() {
  if (discarded_ || busy_ || !hasChanges()) co_return true;
  // A second request while the dialog is open is refused, so there is never a second dialog over
  // the first.
  if (asking_) co_return false;
  asking_ = true;
  const QPointer<AddEditPersonScreen> self(this);
  const QString text = editing() ? QStringLiteral("Your changes to this person have not been saved.")
                                 : QStringLiteral("The person you are adding has not been saved.");
  QCoro::Task<std::optional<bool>> asked = choice_dialog::ask(this, QStringLiteral("Leave without saving?"), text,
                                                              QStringLiteral("Discard"), QStringLiteral("Save"));
  const std::optional<bool> answer = co_await std::move(asked);
  // The form may have been destroyed while the dialog was open; no member may be touched then, and
  // nothing is left to hold back.
  if (!self) co_return true;
  asking_ = false;
  // No answer means the dialog was closed without a choice, so the form stays. False stands for
  // "Discard", true for "Save".
  if (!answer) co_return false;
  if (!*answer) {
    discarded_ = true;
    co_return true;
  }
  // Saved, the form pops its own page; a name the form refuses keeps it.
  co_return submit();
}

// Returns whether the person was saved. Reached from both buttons and from the leave question; a
// name error or an exception keeps the form open with its input.
bool AddEditPersonScreen::submit() {
  if (busy_) return false;
  const person_form::Values now = values();
  if (const auto error = person_form::nameError(now.givenName, now.surname)) {
    nameError_->setText(qs(*error));
    nameError_->show();
    return false;
  }
  nameError_->hide();
  setBusy(true);
  // A change of the tree can reach code that destroys this form, so after each call that might do
  // so `self` is tested before a member is used.
  QPointer<AddEditPersonScreen> self(this);
  try {
    if (editing()) {
      // Takes the baseline along with the present values. `personId` is read untested, so
      // `editing()` must hold only when it is set.
      trees_.updateIndividual(*intent_.personId, person_form::individualUpdate(now, filled_));
    } else {
      trees_.addIndividual(person_form::newIndividual(intent_, now));
    }
  } catch (const std::exception& e) {
    if (!self) return false;
    NoticeHandle(this).show(QStringLiteral("Error: ") + errorText(e), 4000);
    // Unlocked again so that the user can correct the input and retry; `discarded_` is still
    // false, so leaving asks as before.
    setBusy(false);
    return false;
  }
  // The tree already holds the person, so the result is true although the form is gone.
  if (!self) return true;
  // Saved: nothing is left to ask about when the page goes.
  discarded_ = true;
  PageStack* stack = PageStack::of(this);
  // Pops only when this form's page is on top; otherwise the call would take away another page. A
  // form outside a stack just stays.
  if (stack && stack->top() && stack->top() == stack->pageOf(this)) stack->pop();
  // The pop may have destroyed the form. If it is still there, its buttons have to work again.
  if (self) setBusy(false);
  return true;
}
