#include "widgets/media_view.h"

#include <QBuffer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPixmapCache>
#include <QToolButton>
#include <QVBoxLayout>
#include <QCoro/QCoroNetworkReply>

#include "app/platform/data_files.h"
#include "app/platform/media_storage.h"
#include "base/text.h"
#include "theme/app_theme.h"
#include "tools/issue_scanner.h"
#include "tree_state/media_framing.h"
#include "widgets/page_stack.h"
#include "widgets/pan_zoom_view.h"
#include "widgets/pane_scaffold.h"

namespace media_view {

constexpr QRgb kParchment = 0xFFEDE3CA;

namespace {

constexpr qint64 kMaxWebBytes = 64LL * 1024 * 1024;
constexpr int kWebTimeoutMs = 20000;

QString cacheKey(const std::string& path) { return QStringLiteral("veldra-media:") + QString::fromStdString(path); }

std::string localPath(const GedcomMedia& media, const std::optional<std::string>& baseDir) {
  return media_storage::resolveMediaPath(media.file(), baseDir);
}

bool localFileExists(const GedcomMedia& media, const std::optional<std::string>& baseDir) {
  if (base::trim(media.file()).empty()) return false;
  return QFileInfo(QString::fromStdString(localPath(media, baseDir))).isFile();
}

QWidget* pictureOr(const QImage& image, Fit fit, const GedcomMedia& media) {
  if (image.isNull()) return new MediaPlaceholder(media, kImageUnreadable);
  return new MediaPicture(QPixmap::fromImage(image), fit);
}

QNetworkAccessManager& network() {
  static QNetworkAccessManager* manager = [] {
    auto* m = new QNetworkAccessManager();
    m->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    m->setCookieJar(nullptr);
    return m;
  }();
  return *manager;
}

}  // namespace

bool carriedButNotRead(const GedcomMedia& media) {
  return media.key().has_value() && !media.digest().has_value() && !media.bytes();
}

Source sourceFor(const GedcomMedia& media, const std::optional<std::string>& baseDir) {
  if (media.isImage() && media.bytes()) return Source::bytes;
  if (media_storage::isRemoteMedia(media)) return Source::remote;
  if (media.isImage() && media.preview() &&
      (carriedButNotRead(media) || (!media.isUrl() && !localFileExists(media, baseDir))))
    return Source::preview;
  if (carriedButNotRead(media)) return Source::notYetRead;
  if (media.isImage() && media.isUrl()) return Source::web;
  if (media.isImage()) return Source::file;
  return Source::noPreview;
}

bool mediaIsViewable(const GedcomMedia& media) {
  if (!media.isImage()) return false;
  if (media.bytes() || media.preview()) return true;
  if (media_storage::isRemoteMedia(media)) return true;
  if (media.key() && !media.digest()) return false;
  return true;
}

bool fileMissing(const GedcomMedia& media, const std::optional<std::string>& baseDir) {
  issue_scanner::MediaChecks checks;
  checks.isRemoteMedia = &media_storage::isRemoteMedia;
  checks.resolveMediaPath = [](std::string_view reference, const std::optional<std::string>& folder) {
    return media_storage::resolveMediaPath(reference, folder);
  };
  return issue_scanner::mediaFileMissing(media, baseDir, checks);
}

QImage decodePicture(std::string_view bytes) {
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  QImage image = reader.read();
  // The raw data is borrowed: detach before it goes.
  if (!image.isNull()) image = image.copy();
  return image;
}

QPixmap localPicture(const std::string& reference, const std::optional<std::string>& baseDir) {
  const QString key = cacheKey(media_storage::resolveMediaPath(reference, baseDir));
  QPixmap picture;
  if (QPixmapCache::find(key, &picture)) return picture;
  const std::optional<std::string> bytes = data_files::readReferencedFile(baseDir, reference);
  if (!bytes) return {};
  const QImage image = decodePicture(*bytes);
  if (image.isNull()) return {};
  picture = QPixmap::fromImage(image);
  QPixmapCache::insert(key, picture);
  return picture;
}

void dropCachedPicture(const std::string& path) { QPixmapCache::remove(cacheKey(path)); }

bool pictureCached(const std::string& path) {
  QPixmap picture;
  return QPixmapCache::find(cacheKey(path), &picture);
}

QCoro::Task<std::optional<std::string>> fetchWebPicture(QString address) {
  const QUrl url(address);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) co_return std::nullopt;
  QNetworkRequest request(url);
  request.setTransferTimeout(kWebTimeoutMs);
  QPointer<QNetworkReply> reply = network().get(request);
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
    if (reply && (received > kMaxWebBytes || total > kMaxWebBytes)) reply->abort();
  });
  co_await qCoro(reply.data()).waitForFinished(std::chrono::milliseconds(kWebTimeoutMs + 1000));
  if (!reply) co_return std::nullopt;
  reply->deleteLater();
  if (!reply->isFinished() || reply->error() != QNetworkReply::NoError) {
    reply->abort();
    co_return std::nullopt;
  }
  const QByteArray body = reply->readAll();
  if (body.size() > kMaxWebBytes) co_return std::nullopt;
  co_return body.toStdString();
}

QWidget* buildMediaImage(const GedcomMedia& media, const std::optional<std::string>& baseDir, Fit fit) {
  switch (sourceFor(media, baseDir)) {
    case Source::bytes:
      return pictureOr(decodePicture(*media.bytes()), fit, media);
    case Source::remote:
      return new RemoteImage(media, fit);
    case Source::preview:
      return pictureOr(decodePicture(*media.preview()), fit, media);
    case Source::notYetRead:
      return new MediaPlaceholder(media, kNotYetRead);
    case Source::web:
      return new WebImage(QString::fromStdString(media.file()), fit,
                          [media] { return new MediaPlaceholder(media, kImageUnavailable); });
    case Source::file: {
      const QPixmap picture = localPicture(media.file(), baseDir);
      if (picture.isNull()) return new MediaPlaceholder(media, kFileNotFound);
      return new MediaPicture(picture, fit);
    }
    case Source::noPreview:
      break;
  }
  return new MediaPlaceholder(media, kNoPreview);
}

QCoro::Task<std::optional<std::string>> loadMediaBytes(GedcomMedia media, std::optional<std::string> baseDir) {
  if (media.bytes()) co_return *media.bytes();
  if (media_storage::isRemoteMedia(media)) {
    RemoteMediaLoader loader = remoteMediaLoader();
    if (loader) {
      std::optional<std::string> bytes = co_await loader(media);
      if (bytes) co_return bytes;
    }
  }
  if (!media.isUrl() && !carriedButNotRead(media) && !base::trim(media.file()).empty() &&
      localFileExists(media, baseDir)) {
    if (std::optional<std::string> bytes = data_files::readReferencedFile(baseDir, media.file())) co_return bytes;
  }
  if (media.preview()) co_return *media.preview();
  co_return std::nullopt;
}

QString shownReason(const QWidget* element) {
  const QWidget* shown = element;
  while (auto* holder = qobject_cast<const MediaElement*>(shown)) {
    if (!holder->content()) return kLoading;
    shown = holder->content();
  }
  if (auto* placeholder = qobject_cast<const MediaPlaceholder*>(shown)) return placeholder->reason();
  if (qobject_cast<const MediaLoading*>(shown)) return kLoading;
  return {};
}

}  // namespace media_view

MediaElement::MediaElement(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

void MediaElement::setContent(QWidget* content) {
  if (content_) {
    // Out of the layout at once: the old content may not be deleted before the next paint.
    layout()->removeWidget(content_);
    content_->hide();
    content_->deleteLater();
  }
  content_ = content;
  if (content_) {
    if (content_ != this) layout()->addWidget(content_);
    content_->show();
  }
  emit contentChanged();
}

MediaPicture::MediaPicture(QPixmap picture, media_view::Fit fit, QWidget* parent)
    : QWidget(parent), picture_(std::move(picture)), fit_(fit) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setMinimumSize(1, 1);
}

void MediaPicture::paintEvent(QPaintEvent*) {
  if (picture_.isNull() || width() <= 0 || height() <= 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QSizeF size = picture_.deviceIndependentSize();
  if (fit_ == media_view::Fit::contain) {
    const QSizeF shown = size.scaled(this->size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
    painter.drawPixmap(target, picture_, QRectF(QPointF(0, 0), picture_.size()));
    return;
  }
  const auto source = media_framing::regionSource(std::nullopt, picture_.width(), picture_.height(), width(), height());
  if (!source) return;
  painter.drawPixmap(QRectF(rect()), picture_, QRectF(source->left, source->top, source->width, source->height));
}

namespace {

// Shows a placeholder's name and reason only where they fit: a smaller box (a
// thumbnail) keeps its icon, and the box's tooltip holds both texts.
class TextsWhereTheyFit : public QObject {
 public:
  static constexpr int kRoomy = 88;

  TextsWhereTheyFit(QWidget* box, QWidget* name, QWidget* reason)
      : QObject(box), box_(box), name_(name), reason_(reason) {
    box->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == box_ && event->type() == QEvent::Resize) {
      const bool roomy = box_->width() >= kRoomy && box_->height() >= kRoomy;
      name_->setVisible(roomy);
      reason_->setVisible(roomy);
    }
    return false;
  }

 private:
  QWidget* box_;
  QWidget* name_;
  QWidget* reason_;
};

}  // namespace

MediaPlaceholder::MediaPlaceholder(const GedcomMedia& media, QString reason, QWidget* parent)
    : QWidget(parent), reason_(std::move(reason)) {
  setObjectName(QStringLiteral("mediaPlaceholder"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#mediaPlaceholder { background: %1; }").arg(app_theme::css(media_view::kParchment)));
  setMinimumSize(1, 1);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 6, 6, 6);
  column->setSpacing(2);
  column->addStretch(1);
  auto* icon = new QLabel(this);
  icon->setAlignment(Qt::AlignCenter);
  icon->setPixmap(app_theme::iconPixmap(media.isImage() ? QStringLiteral("photo") : QStringLiteral("file"),
                                        ink::muted, 24));
  column->addWidget(icon);
  auto* name = new QLabel(this);
  name->setObjectName(QStringLiteral("mediaName"));
  name->setTextFormat(Qt::PlainText);
  name->setAlignment(Qt::AlignCenter);
  name->setWordWrap(true);
  name->setMaximumHeight(QFontMetrics(AppTheme::theme().text.labelSmall.font()).lineSpacing() * 2 + 2);
  name->setFont(AppTheme::theme().text.labelSmall.font());
  name->setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::css(ink::secondaryText)));
  name->setText(QString::fromStdString(media.displayName()));
  column->addWidget(name);
  auto* why = new ElidedLabel(this);
  why->setObjectName(QStringLiteral("mediaReason"));
  why->setAlignment(Qt::AlignCenter);
  QFont italic = AppTheme::theme().text.labelSmall.font();
  italic.setItalic(true);
  why->setFont(italic);
  why->setStyleSheet(QStringLiteral("color: %1;").arg(app_theme::css(ink::muted)));
  why->setFullText(reason_);
  column->addWidget(why);
  column->addStretch(1);
  setToolTip(name->text() + QLatin1Char('\n') + reason_);
  new TextsWhereTheyFit(this, name, why);
}

MediaLoading::MediaLoading(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("mediaLoading"));
  setMinimumSize(1, 1);
}

void MediaLoading::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor::fromRgba(ink::brown), 2));
  const QRectF ring(width() / 2.0 - 9, height() / 2.0 - 9, 18, 18);
  painter.drawArc(ring, 90 * 16, -270 * 16);
}

RemoteImage::RemoteImage(GedcomMedia media, media_view::Fit fit, QWidget* parent)
    : MediaElement(parent), media_(std::move(media)), fit_(fit) {
  startLoad();
}

void RemoteImage::setMedia(GedcomMedia media) {
  const bool newDigest = media.digest() != media_.digest();
  media_ = std::move(media);
  if (newDigest) startLoad();
}

void RemoteImage::startLoad() {
  ++loads_;
  setContent(new MediaLoading());
  load(++generation_);
}

QCoro::Task<void> RemoteImage::load(int generation) {
  QPointer<RemoteImage> self(this);
  const GedcomMedia media = media_;
  std::optional<std::string> bytes;
  try {
    RemoteMediaLoader loader = remoteMediaLoader();
    if (loader) bytes = co_await loader(media);
  } catch (...) {
    bytes.reset();
  }
  // A later load replaced this one, or the element is gone.
  if (!self || generation != generation_) co_return;
  if (!bytes) {
    setContent(new MediaPlaceholder(media, media_view::kNotOnServer));
    co_return;
  }
  setContent(media_view::decodePicture(*bytes).isNull()
                 ? static_cast<QWidget*>(new MediaPlaceholder(media, media_view::kImageUnreadable))
                 : new MediaPicture(QPixmap::fromImage(media_view::decodePicture(*bytes)), fit_));
}

WebImage::WebImage(QString address, media_view::Fit fit, std::function<QWidget*()> failure, QWidget* parent)
    : MediaElement(parent), fit_(fit), failure_(std::move(failure)) {
  setContent(new MediaLoading());
  load(std::move(address));
}

QCoro::Task<void> WebImage::load(QString address) {
  QPointer<WebImage> self(this);
  std::optional<std::string> bytes = co_await media_view::fetchWebPicture(address);
  if (!self) co_return;
  const QImage image = bytes ? media_view::decodePicture(*bytes) : QImage();
  if (image.isNull()) {
    setContent(failure_());
    co_return;
  }
  setContent(new MediaPicture(QPixmap::fromImage(image), fit_));
}

FramedMediaImage::FramedMediaImage(GedcomMedia media, std::optional<std::string> baseDir, QWidget* parent)
    : MediaElement(parent), media_(std::move(media)), baseDir_(std::move(baseDir)) {
  setObjectName(QStringLiteral("framedMediaImage"));
  if (framed()) startDecode();
  showCurrent();
}

bool FramedMediaImage::framed() const { return media_.crop().has_value() || media_.pixelCrop().has_value(); }

void FramedMediaImage::setMedia(GedcomMedia media) {
  const bool same =
      media.file() == media_.file() && media.digest() == media_.digest() && media.bytes() == media_.bytes();
  media_ = std::move(media);
  if (framed() && (!same || !decodeHeld_)) startDecode();
  showCurrent();
}

void FramedMediaImage::startDecode() {
  ++decodes_;
  decodeHeld_ = true;
  pending_ = true;
  decoded_ = QImage();
  decode(++generation_);
}

QCoro::Task<void> FramedMediaImage::decode(int generation) {
  QPointer<FramedMediaImage> self(this);
  QImage image;
  try {
    std::optional<std::string> bytes = co_await media_view::loadMediaBytes(media_, baseDir_);
    if (bytes) image = media_view::decodePicture(*bytes);
  } catch (...) {
    image = QImage();
  }
  if (!self || generation != generation_) co_return;
  pending_ = false;
  decoded_ = image;
  showCurrent();
}

void FramedMediaImage::showCurrent() {
  if (!framed()) {
    setContent(media_view::buildMediaImage(media_, baseDir_, media_view::Fit::cover));
    return;
  }
  if (pending_) {
    setContent(new MediaLoading());
    return;
  }
  if (decoded_.isNull()) {
    setContent(media_view::buildMediaImage(media_, baseDir_, media_view::Fit::cover));
    return;
  }
  setContent(new RegionPainter(decoded_, media_.cropFor(decoded_.width(), decoded_.height())));
}

RegionPainter::RegionPainter(QImage picture, std::optional<MediaCrop> frame, QWidget* parent)
    : QWidget(parent), picture_(std::move(picture)), frame_(frame) {
  setObjectName(QStringLiteral("regionPainter"));
  setMinimumSize(1, 1);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void RegionPainter::paintEvent(QPaintEvent*) {
  const auto source = media_framing::regionSource(frame_, picture_.width(), picture_.height(), width(), height());
  if (!source) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(rect()), picture_, QRectF(source->left, source->top, source->width, source->height));
}

MediaViewer::MediaViewer(const GedcomMedia& media, std::optional<std::string> baseDir, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("mediaViewer"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#mediaViewer { background: black; } #mediaViewerBar { background: black; }"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("mediaViewerBar"));
  bar->setAttribute(Qt::WA_StyledBackground);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(6, 6, 16, 6);
  auto* back = new QToolButton(bar);
  back->setObjectName(QStringLiteral("mediaViewerBack"));
  back->setIcon(app_theme::icon(QStringLiteral("arrow-left"), 0xFFFFFFFF, 22));
  back->setIconSize(QSize(22, 22));
  back->setAutoRaise(true);
  back->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; }"));
  back->setToolTip(QStringLiteral("Back"));
  back->setAccessibleName(QStringLiteral("Back"));
  connect(back, &QToolButton::clicked, this, [this] {
    if (PageStack* stack = PageStack::of(this)) stack->maybePop();
  });
  row->addWidget(back);
  auto* title = new ElidedLabel(bar);
  title->setObjectName(QStringLiteral("mediaViewerTitle"));
  title->setFont(AppTheme::theme().text.titleMedium.font());
  title->setStyleSheet(QStringLiteral("color: white;"));
  title->setFullText(QString::fromStdString(media.displayName()));
  title_ = title;
  row->addWidget(title, 1);
  column->addWidget(bar);
  viewer_ = new PanZoomView(media_view::buildMediaImage(media, baseDir, media_view::Fit::contain), 0.5, 5, 0, this);
  column->addWidget(viewer_, 1);
}

QString MediaViewer::title() const { return static_cast<ElidedLabel*>(title_)->fullText(); }
