#pragma once
// A person's round portrait: the first of their pictures that can be shown
// and whose file is not missing, cut to the person's framing when there is
// one, drawn in a circle with an optional border. Without such a picture the
// caller's fallback stands in its place at the fallback's own size.
#include <QPen>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>

#include "models/gedcom_individual.h"

class PersonAvatar : public QWidget {
  Q_OBJECT

 public:
  // The portrait `size` across, or `fallback` itself when the person has no
  // picture to show. Takes the fallback: a portrait keeps it for a picture
  // that fails to load (a web address or a local file) and owns it.
  static QWidget* make(const GedcomIndividual& person, double size, QWidget* fallback,
                       const std::optional<std::string>& baseDir, std::optional<QPen> border = std::nullopt);

  // The picture used: the first viewable item whose file is not missing; the
  // `primary` mark plays no part.
  static std::optional<GedcomMedia> primaryImage(const GedcomIndividual& person,
                                                 const std::optional<std::string>& baseDir);

  ~PersonAvatar() override;

  // The element drawn in the circle, or null when the fallback shows.
  QWidget* picture() const { return picture_; }
  bool showsFallback() const { return showsFallback_; }
  // Whether the picture is still being read or decoded.
  bool loading() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PersonAvatar(double size, QWidget* picture, QWidget* fallback, std::optional<QPen> border);
  void checkFailure();

  double size_;
  QWidget* picture_;
  QWidget* fallback_;
  std::optional<QPen> border_;
  bool showsFallback_ = false;
};
