#pragma once
// The workspace's home pane: people and families drawn at random from the
// open tree (drawn again when the dashboard's refresh counter changes), and
// the people and families viewed last, each as a row of cards that scrolls
// sideways and can be dragged with the mouse. A card opens a person's page
// in the pane. The pane reads the open tree afresh on every refresh.
#include <QLabel>
#include <QScrollArea>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "models/gedcom_document.h"
#include "screens/shell/shell_screens.h"
#include "widgets/tappable_card.h"

class QGraphicsDropShadowEffect;
class ShellAnimation;

// Title, subtitle and a gold icon above a row of cards.
class SectionHeader : public QWidget {
  Q_OBJECT

 public:
  SectionHeader(const QString& title, const QString& subtitle, const QString& icon, QWidget* parent = nullptr);
  QString title() const { return title_->text(); }

 private:
  QLabel* title_;
};

// The line shown in place of an empty row of cards.
class EmptyHint : public QLabel {
  Q_OBJECT

 public:
  explicit EmptyHint(const QString& message, QWidget* parent = nullptr);
};

// A card of the home pane: a rounded box that takes the accent colour while
// the pointer is over it, and opens its person on a click or on Enter.
class HomeCard : public TappableCard {
  Q_OBJECT

 public:
  // `opens`: the person a tap opens; none leaves the card inert.
  HomeCard(QSize size, QRgb accent, double hoverFill, std::optional<std::string> opens, QWidget* parent = nullptr);
  const std::optional<std::string>& opens() const { return opens_; }
  void tap();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void tapped(QPointF at) override;
  void hoverMoved() override;
  void focusInEvent(QFocusEvent* event) override;
  // Labels and pictures inside the card leave the mouse to the card.
  void addContent(QWidget* widget);

 private:
  QRgb accent_;
  double hoverFill_;
  std::optional<std::string> opens_;
  QGraphicsDropShadowEffect* shadow_;
};

class IndividualCard : public HomeCard {
  Q_OBJECT

 public:
  IndividualCard(GedcomProvider& trees, const GedcomIndividual& person, QWidget* parent = nullptr);
  QString name() const { return name_; }
  QString lifespan() const { return lifespan_; }
  bool deceasedDot() const { return deceased_; }

 private:
  QString name_, lifespan_;
  bool deceased_;
};

class FamilyCard : public HomeCard {
  Q_OBJECT

 public:
  FamilyCard(const GedcomDocument& tree, const GedcomFamily& family, QWidget* parent = nullptr);
  QString title() const { return title_; }
  QString heading() const { return heading_; }
  QString foot() const { return foot_; }

 private:
  QString title_, heading_, foot_;
};

// A row of cards that scrolls sideways; a mouse drag moves it, and a drag
// that moved it opens no card.
class CardScroll : public QScrollArea {
  Q_OBJECT

 public:
  CardScroll(const std::vector<HomeCard*>& cards, int cardHeight, QWidget* parent = nullptr);
  std::vector<HomeCard*> cards() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool pressed_ = false;
  bool dragging_ = false;
  double pressX_ = 0;
  int startValue_ = 0;
};

// A row of cards, or the empty hint without cards.
class CardRow : public QWidget {
  Q_OBJECT

 public:
  CardRow(const std::vector<HomeCard*>& cards, int cardHeight, const QString& emptyMessage, QWidget* parent = nullptr);
  // The row of cards, or null with the empty hint.
  CardScroll* scroll() const { return scroll_; }

 private:
  CardScroll* scroll_ = nullptr;
};

class HorizontalIndividualScroll : public CardRow {
  Q_OBJECT

 public:
  HorizontalIndividualScroll(GedcomProvider& trees, const std::vector<GedcomIndividual>& people,
                             QWidget* parent = nullptr);
};

class HorizontalFamilyScroll : public CardRow {
  Q_OBJECT

 public:
  HorizontalFamilyScroll(const std::vector<GedcomFamily>& families, GedcomProvider& trees, QWidget* parent = nullptr);
};

class DashboardMain : public QScrollArea, public PanePage {
  Q_OBJECT

 public:
  DashboardMain(GedcomProvider& trees, int seed, QWidget* parent = nullptr);
  void refresh() override;

  int seed() const { return seed_; }
  // The section titles shown, in order.
  QStringList sectionTitles() const;
  // The cards of the section with that title, in order; empty without it.
  std::vector<HomeCard*> cardsOf(const QString& title) const;
  // The empty hints shown, in order.
  QStringList emptyHints() const;

 private:
  void addSection(const QString& title, const QString& subtitle, const QString& icon, QWidget* scroll);

  GedcomProvider& trees_;
  int seed_;
  QWidget* content_ = nullptr;
  std::vector<std::pair<SectionHeader*, QWidget*>> sections_;
};
