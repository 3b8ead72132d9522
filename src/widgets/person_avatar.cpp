#include "widgets/person_avatar.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/platform/media_storage.h"
#include "widgets/media_view.h"

std::optional<GedcomMedia> PersonAvatar::primaryImage(const GedcomIndividual& person,
                                                      const std::optional<std::string>& baseDir) {
  for (const GedcomMedia& media : person.media()) {
    if (media_view::mediaIsViewable(media) && !media_view::fileMissing(media, baseDir)) return media;
  }
  return std::nullopt;
}

QWidget* PersonAvatar::make(const GedcomIndividual& person, double size, QWidget* fallback,
                            const std::optional<std::string>& baseDir, std::optional<QPen> border) {
  const std::optional<GedcomMedia> media = primaryImage(person, baseDir);
  if (!media) return fallback;
  // Decoded at the circle's size, on a worker (or from the cache at once).
  const int side = static_cast<int>(std::lround(size));
  const QSize box = media_view::deviceBox(QSize(side, side));
  QWidget* picture = nullptr;
  if (media->crop() || media->pixelCrop()) {
    picture = new FramedMediaImage(*media, baseDir, nullptr, box);
  } else if (media->bytes() || media_storage::isRemoteMedia(*media)) {
    picture = media_view::buildMediaImage(*media, baseDir, media_view::Fit::cover, box);
  } else if (media->isUrl()) {
    // A failed web picture leaves the element empty; the fallback shows.
    picture = new WebImage(QString::fromStdString(media->file()), media_view::Fit::cover, [] { return nullptr; },
                           nullptr, box);
  } else {
    // A local file that fails to read or decode leaves the element empty; the fallback shows.
    picture_loader::Request request;
    request.reference = media->file();
    request.baseDir = baseDir;
    request.box = box;
    picture = new DecodedImage(std::move(request), media_view::Fit::cover, [] { return nullptr; });
  }
  return new PersonAvatar(size, picture, fallback, border);
}

PersonAvatar::PersonAvatar(double size, QWidget* picture, QWidget* fallback, std::optional<QPen> border)
    : size_(size), picture_(picture), fallback_(fallback), border_(std::move(border)) {
  setObjectName(QStringLiteral("personAvatar"));
  const int side = static_cast<int>(std::lround(size));
  setFixedSize(side, side);
  setAttribute(Qt::WA_TranslucentBackground);
  // The picture is drawn through the circle, never on screen itself: it is
  // no child, so that rendering the avatar does not draw it square over it.
  picture_->setAttribute(Qt::WA_DontShowOnScreen);
  picture_->resize(side, side);
  if (fallback_) {
    fallback_->setParent(this);
    fallback_->hide();
  }
  if (auto* element = qobject_cast<MediaElement*>(picture_)) {
    connect(element, &MediaElement::contentChanged, this, [this] {
      checkFailure();
      update();
    });
  }
  checkFailure();
}

PersonAvatar::~PersonAvatar() { delete picture_; }

bool PersonAvatar::loading() const {
  return !showsFallback_ && picture_ && media_view::shownReason(picture_) == media_view::kLoading;
}

QSize PersonAvatar::sizeHint() const {
  if (showsFallback_ && fallback_) return fallback_->size();
  return QSize(width(), height());
}

void PersonAvatar::checkFailure() {
  // A web or local picture that failed has no content; one still loading shows its ring.
  auto* web = qobject_cast<WebImage*>(picture_);
  auto* local = qobject_cast<DecodedImage*>(picture_);
  if (!web && !local) return;
  if (local && local->loading()) return;
  if (qobject_cast<MediaElement*>(picture_)->content() || !fallback_ || showsFallback_) return;
  showsFallback_ = true;
  // The fallback at its own size, in place of the circle.
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  setFixedSize(fallback_->size().isValid() && !fallback_->size().isEmpty() ? fallback_->size()
                                                                           : fallback_->sizeHint());
  fallback_->move(0, 0);
  fallback_->show();
}

void PersonAvatar::paintEvent(QPaintEvent*) {
  if (showsFallback_) return;
  const qreal ratio = devicePixelRatioF();
  QPixmap drawn(size() * ratio);
  drawn.setDevicePixelRatio(ratio);
  drawn.fill(Qt::transparent);
  picture_->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // The circle first, its edge smoothed; the picture then only where it is.
  QImage round(size() * ratio, QImage::Format_ARGB32_Premultiplied);
  round.setDevicePixelRatio(ratio);
  round.fill(Qt::transparent);
  {
    QPainter cut(&round);
    cut.setRenderHint(QPainter::Antialiasing);
    cut.setPen(Qt::NoPen);
    cut.setBrush(Qt::black);
    cut.drawEllipse(box);
    cut.setCompositionMode(QPainter::CompositionMode_SourceIn);
    cut.drawPixmap(0, 0, drawn);
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.drawImage(0, 0, round);
  if (border_) {
    painter.setBrush(Qt::NoBrush);
    QPen pen = *border_;
    painter.setPen(pen);
    const double half = pen.widthF() / 2;
    painter.drawEllipse(box.adjusted(half, half, -half, -half));
  }
}
