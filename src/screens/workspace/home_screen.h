#pragma once
// The start screen: open a file, start a new tree or go to the server, and
// the recent files. `home_screen` holds what needs no widget (texts by state,
// the arrangement by width, the page the server card opens, the load-report
// notice); the widgets show it and run the flows.
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>

#include "app/account/auth_provider.h"
#include "documents/pvox_genealogy_reader.h"
#include "tree_state/mru_entry.h"
#include "widgets/shell_animation.h"
#include "widgets/tappable_card.h"

class AppScope;
class GedcomProvider;
class QBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace home_screen {

struct CardText {
  QString title;
  QString subtitle;
};

// The server card's texts in an account state.
CardText serverCard(AuthState state);
enum class ServerPage { serverConfig, login, treePicker };
// The page the server card pushes in an account state.
ServerPage connectTarget(AuthState state);
// Stacked (welcome above recent files) at 720 px and narrower.
bool stacked(int width);
// The notice shown after a local open: the gate sentence, then the hidden
// content sentence, joined by one blank; none for GEDCOM or when neither is
// present.
std::optional<QString> loadReportNotice(const std::optional<PvoxTree>& tree);
inline constexpr int kLoadReportNoticeMs = 10000;

}  // namespace home_screen

// A card of the welcome panel that tints while hovered and answers a click
// with a ripple clipped to its shape.
class ActionCard : public TappableCard {
  Q_OBJECT

 public:
  ActionCard(const QString& icon, const QString& title, const QString& subtitle, QRgb accent,
             QWidget* parent = nullptr);
  void setTexts(const QString& title, const QString& subtitle);
  QString title() const;
  QString subtitle() const;
  // The ripple as it is drawn now; none when no ripple is running.
  std::optional<shell_animation::Ripple> ripple() const;
  // The card's outline, inside its shadow.
  QRectF box() const;

 signals:
  void activated();

 protected:
  // A click, or Enter, Return and Space, runs the card's action.
  void tapped(QPointF at) override;
  QPointF keyTapPoint() const override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QRgb accent_;
  ShellAnimation ripple_{[this] { update(); }, this};
  QPointF rippleCentre_;
  QLabel* title_;
  QLabel* subtitle_;
};

// One recent file: icon, name above path, and a remove button while hovered.
class MruTile : public QWidget {
  Q_OBJECT

 public:
  MruTile(MruEntry entry, QWidget* parent = nullptr);
  const MruEntry& entry() const { return entry_; }
  bool hovered() const { return hovered_; }
  QToolButton* removeButton() const { return remove_; }
  QString nameText() const;
  QString pathText() const;

 signals:
  void openRequested(const MruEntry& entry);
  void removeRequested(const std::string& key);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // Enter, Return and Space open the entry; while the keyboard is on the tile
  // its remove button shows, as it does under the pointer.
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void showRemove();
  MruEntry entry_;
  bool hovered_ = false;
  double tint_ = 0;
  QVariantAnimation animation_;
  QToolButton* remove_;
};

class HomeScreen : public QWidget {
  Q_OBJECT

 public:
  explicit HomeScreen(AppScope& scope, QWidget* parent = nullptr);

  bool isStacked() const { return stacked_; }
  ActionCard* openCard() const { return open_; }
  ActionCard* newCard() const { return new_; }
  ActionCard* serverCard() const { return server_; }
  QList<MruTile*> tiles() const;
  bool showsEmptyRecent() const;
  // The busy row's text while a local open runs; empty otherwise.
  QString busyText() const;

  // The flows; each checks after every wait that the screen is still shown.
  // Opening or starting a tree over one with unsaved edits first asks about them.
  QCoro::Task<void> openFile();
  QCoro::Task<void> createNew();
  void connectRemote();
  QCoro::Task<void> openRecent(MruEntry entry);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QCoro::Task<void> openLocalFile(MruEntry entry);
  QCoro::Task<void> openRemote(MruEntry entry);
  void sayWhatIsHeldButNotShown();
  void pushDashboard();
  void push(QWidget* page);
  void arrange(int width);
  void rebuildRecent();
  void updateServerCard();
  // Shows the open-tree state's work in progress; opening is refused meanwhile.
  void showBusy();

  AppScope& scope_;
  bool stacked_ = false;
  QBoxLayout* layout_;
  QWidget* welcome_;
  QWidget* line_;
  QWidget* recent_;
  ActionCard* open_;
  ActionCard* new_;
  ActionCard* server_;
  QVBoxLayout* list_ = nullptr;
  QWidget* listHolder_ = nullptr;
  QWidget* empty_ = nullptr;
  QWidget* busy_ = nullptr;
  QLabel* busyLabel_ = nullptr;
};
