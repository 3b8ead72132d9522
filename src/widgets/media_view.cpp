/*
 * Turns a media record into a widget that shows its picture, or into a placeholder that says why
 * there is none. sourceFor ranks the places a picture can come from, and buildMediaImage makes the
 * widget for the winner. Loading widgets derive from MediaElement and swap a ring for the picture
 * or a failure through setContent. Their coroutines may resume after the widget is gone, so they
 * test a QPointer after a wait, and those that can be restarted also compare a generation number.
 * A record with a crop goes through loadFramedPicture instead, and RegionPainter cuts the region
 * out at paint time.
 */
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

// 64 MiB, or 67,108,864 bytes. The LL suffix makes the product 64 bits wide, like the byte counts
// it is compared with.
constexpr qint64 kMaxWebBytes = 64LL * 1024 * 1024;
// Given to the request as its transfer timeout, which runs out when no data moves. fetchWebPicture
// also limits the whole wait to this plus one second, so a slow but steady download ends at 21
// seconds.
constexpr int kWebTimeoutMs = 20000;

// QPixmapCache is shared by the whole process, so the prefix keeps these keys apart from others.
// The path must already be resolved: localPicture stores under the resolved path, and a raw
// relative reference would miss its entry.
QString cacheKey(const std::string& path) { return QStringLiteral("veldra-media:") + QString::fromStdString(path); }

std::string localPath(const GedcomMedia& media, const std::optional<std::string>& baseDir) {
  return media_storage::resolveMediaPath(media.file(), baseDir);
}

// A blank reference counts as no file before any path is built from the folder, and isFile turns
// down a directory. This reads the disk on the calling thread.
bool localFileExists(const GedcomMedia& media, const std::optional<std::string>& baseDir) {
  if (base::trim(media.file()).empty()) return false;
  return QFileInfo(QString::fromStdString(localPath(media, baseDir))).isFile();
}

picture_loader::Fill fillOf(Fit fit) { return fit == Fit::cover ? picture_loader::Fill::cover : picture_loader::Fill::contain; }

// Bytes in memory, decoded on a worker at the box's size.
QWidget* decodedBytes(const SharedBytes& bytes, Fit fit, QSize box, const GedcomMedia& media) {
  picture_loader::Request request;
  request.bytes = bytes;
  request.box = box;
  request.fill = fillOf(fit);
  // The closure copies the record because it runs after decoding has failed, when the caller's
  // reference may no longer be valid.
  return new DecodedImage(std::move(request), fit, [media] { return new MediaPlaceholder(media, kImageUnreadable); });
}

// One manager serves all web pictures. It is made at the first call and never deleted, so it is
// not torn down among the static objects at exit. Without a cookie jar no cookies are stored or
// sent, and the redirect policy refuses a step from https down to http.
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

// True only for a key with neither digest nor bytes. Such an item is kept away from the local file
// lookup, since its file name would be searched for on disk and wrongly reported as not found.
bool carriedButNotRead(const GedcomMedia& media) {
  return media.key().has_value() && !media.digest().has_value() && !media.bytes();
}

// The order of the tests is the rule. Bytes in memory beat the server, and the server beats a
// preview. A preview is used only for an unread carried item or a local file that is absent: an
// image with both a preview and an existing file gives Source::file, and a web image with a
// preview gives Source::web.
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

// Judges by the record alone and never looks at the disk, so a local image whose file is gone
// still counts as viewable and opens to a placeholder.
bool mediaIsViewable(const GedcomMedia& media) {
  if (!media.isImage()) return false;
  if (media.bytes() || media.preview()) return true;
  if (media_storage::isRemoteMedia(media)) return true;
  // Bytes were ruled out above, so this is the carriedButNotRead case. It must follow the remote
  // test, which accepts an item first.
  if (media.key() && !media.digest()) return false;
  return true;
}

// Leaves the verdict to the issue scanner and hands it the remote test and path rule used here, so
// both resolve a reference the same way.
bool fileMissing(const GedcomMedia& media, const std::optional<std::string>& baseDir) {
  issue_scanner::MediaChecks checks;
  checks.isRemoteMedia = &media_storage::isRemoteMedia;
  checks.resolveMediaPath = [](std::string_view reference, const std::optional<std::string>& folder) {
    return media_storage::resolveMediaPath(reference, folder);
  };
  return issue_scanner::mediaFileMissing(media, baseDir, checks);
}

QImage decodePicture(std::string_view bytes) {
  // Wraps the caller's memory without copying it, so the bytes must stay alive until the reader is
  // done.
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Applies the orientation stored in the file. A 4000 by 3000 photo marked for a quarter turn
  // comes out 3000 by 4000, so sizes must be taken from the result and not from the file's header.
  reader.setAutoTransform(true);
  QImage image = reader.read();
  // The raw data is borrowed: detach before it goes.
  if (!image.isNull()) image = image.copy();
  return image;
}

// Reads and decodes on the calling thread at full size, unlike the elements below. Only successes
// are cached, so a missing or broken file is tried again at the next call. The key holds the path
// alone: a file replaced on disk keeps showing its old picture until dropCachedPicture is called
// or the cache evicts it.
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

// Holds only for the moment of the call, as the cache may evict an entry whenever another is
// inserted.
bool pictureCached(const std::string& path) {
  QPixmap picture;
  return QPixmapCache::find(cacheKey(path), &picture);
}

// The address is taken by value because the coroutine outlives the call expression. Every failure,
// from a bad address to an oversized body, gives nullopt.
QCoro::Task<std::optional<std::string>> fetchWebPicture(QString address) {
  const QUrl url(address);
  const QString scheme = url.scheme().toLower();
  // The network manager can also open other schemes, such as file and data, so only the two web
  // schemes go on.
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) co_return std::nullopt;
  QNetworkRequest request(url);
  request.setTransferTimeout(kWebTimeoutMs);
  QPointer<QNetworkReply> reply = network().get(request);
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
    // Both numbers are needed. A declared length of 100 MiB stops the download at the first
    // progress signal, while an undeclared length is reported as -1 and only the received count
    // can stop it.
    if (reply && (received > kMaxWebBytes || total > kMaxWebBytes)) reply->abort();
  });
  co_await qCoro(reply.data()).waitForFinished(std::chrono::milliseconds(kWebTimeoutMs + 1000));
  if (!reply) co_return std::nullopt;
  reply->deleteLater();
  // An unfinished reply means the wait above ran out. HTTP statuses such as 404 are errors too, so
  // an error page is not passed on as a picture.
  if (!reply->isFinished() || reply->error() != QNetworkReply::NoError) {
    reply->abort();
    co_return std::nullopt;
  }
  const QByteArray body = reply->readAll();
  // The body's own length decides in the end, whatever the progress signals reported.
  if (body.size() > kMaxWebBytes) co_return std::nullopt;
  co_return body.toStdString();
}

// A fixed factor of two, independent of the screen's real pixel ratio: 100 by 80 becomes 200 by
// 160.
QSize deviceBox(QSize size) { return size * 2; }

// Returns a new widget without a parent and never null. The caller must place it in a layout or a
// parent, which then owns it.
QWidget* buildMediaImage(const GedcomMedia& media, const std::optional<std::string>& baseDir, Fit fit, QSize box) {
  switch (sourceFor(media, baseDir)) {
    case Source::bytes:
      return decodedBytes(media.bytes(), fit, box, media);
    case Source::remote:
      return new RemoteImage(media, fit, nullptr, box);
    case Source::preview:
      return decodedBytes(media.preview(), fit, box, media);
    case Source::notYetRead:
      return new MediaPlaceholder(media, kNotYetRead);
    case Source::web:
      return new WebImage(QString::fromStdString(media.file()), fit,
                          [media] { return new MediaPlaceholder(media, kImageUnavailable); }, nullptr, box);
    case Source::file: {
      // Tested before any loading starts, so a missing file shows its placeholder at once with no
      // ring before it. The file can still vanish before the worker reads it, hence the same
      // reason in the failure closure.
      if (!localFileExists(media, baseDir)) return new MediaPlaceholder(media, kFileNotFound);
      picture_loader::Request request;
      request.reference = media.file();
      request.baseDir = baseDir;
      request.box = box;
      request.fill = fillOf(fit);
      return new DecodedImage(std::move(request), fit, [media] { return new MediaPlaceholder(media, kFileNotFound); });
    }
    case Source::noPreview:
      break;
  }
  return new MediaPlaceholder(media, kNoPreview);
}

// Here the preview is the last resort, after memory, server and local file. A web address is never
// downloaded: such an item yields its preview or nothing. An exception from the remote loader
// passes through to the caller.
QCoro::Task<std::optional<std::string>> loadMediaBytes(GedcomMedia media, std::optional<std::string> baseDir) {
  if (media.bytes()) co_return *media.bytes();
  if (media_storage::isRemoteMedia(media)) {
    // The local object keeps the callable alive while the coroutine it started is suspended.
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

// Elements can nest: a FramedMediaImage may hold a DecodedImage that holds a placeholder. The loop
// walks down to the innermost widget, and a shown picture gives an empty string.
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

// Takes ownership of the new content; null leaves the element empty. The old widget goes through
// deleteLater because this may run while one of its own events is still being handled.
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
  // Constructors below already call setContent, and nobody can be connected by then. Whoever
  // builds an element must read its content once before relying on this signal.
  emit contentChanged();
}

MediaPicture::MediaPicture(QPixmap picture, media_view::Fit fit, QWidget* parent)
    : QWidget(parent), picture_(std::move(picture)), fit_(fit) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setMinimumSize(1, 1);
}

// Contain centres the whole picture: 400 by 200 in a box of 100 by 100 is drawn 100 by 50,
// starting 25 down. Cover stretches the region chosen by regionSource over the full box. Source
// rectangles are in the pixmap's own pixels, so they use size() and not the device independent
// size.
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
  // Both sides must reach this many pixels: a box of 200 by 87 shows the icon only.
  static constexpr int kRoomy = 88;

  // The box is also the parent, so the filter is deleted together with the widgets it points to.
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
    // The event goes on to the box, which still needs it to lay out its children.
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
  // A QWidget subclass does not paint a style sheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#mediaPlaceholder { background: %1; }").arg(app_theme::css(media_view::kParchment)));
  setMinimumSize(1, 1);
  // With an ignored size hint a long name cannot push the surrounding layout wider; the
  // placeholder takes the space it is given.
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
  // Names come from the user's data, so markup in them is shown as typed and not rendered.
  name->setTextFormat(Qt::PlainText);
  name->setAlignment(Qt::AlignCenter);
  name->setWordWrap(true);
  // Room for two lines and two spare pixels: a line spacing of 14 gives a limit of 30.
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
  // Angles are in sixteenths of a degree and negative spans run clockwise. The arc goes from
  // twelve o'clock round to nine, leaving the upper left quarter open.
  painter.drawArc(ring, 90 * 16, -270 * 16);
}

// A cached picture is shown inside the constructor, so it appears without a flash of the loading
// ring.
DecodedImage::DecodedImage(picture_loader::Request request, media_view::Fit fit, std::function<QWidget*()> failure,
                           QWidget* parent)
    : MediaElement(parent), request_(std::move(request)), fit_(fit), failure_(std::move(failure)) {
  if (const std::optional<picture_loader::Picture> hit = picture_loader::cached(request_)) {
    show(*hit);
    return;
  }
  loading_ = true;
  setContent(new MediaLoading());
  // Must follow the ring: the coroutine runs at once up to its first suspension, and a result that
  // came straight away would otherwise be covered by the ring. The dropped task still runs to its
  // end.
  load();
}

QCoro::Task<void> DecodedImage::load() {
  QPointer<DecodedImage> self(this);
  const picture_loader::Picture picture = co_await picture_loader::load(request_);
  if (!self) co_return;
  loading_ = false;
  show(picture);
}

void DecodedImage::show(const picture_loader::Picture& picture) {
  if (picture.image.isNull()) {
    // Without a failure builder the element stays empty.
    setContent(failure_ ? failure_() : nullptr);
    return;
  }
  setContent(new MediaPicture(QPixmap::fromImage(picture.image), fit_));
}

RemoteImage::RemoteImage(GedcomMedia media, media_view::Fit fit, QWidget* parent, QSize box)
    : MediaElement(parent), media_(std::move(media)), fit_(fit), box_(box) {
  startLoad();
}

void RemoteImage::setMedia(GedcomMedia media) {
  // Compared before the move below overwrites the old record. Changes other than the digest keep
  // the present content and fetch nothing.
  const bool newDigest = media.digest() != media_.digest();
  media_ = std::move(media);
  if (newDigest) startLoad();
}

void RemoteImage::startLoad() {
  ++loads_;
  setContent(new MediaLoading());
  // Raising the number makes a load that is still running stale, so its late result is discarded.
  load(++generation_);
}

QCoro::Task<void> RemoteImage::load(int generation) {
  QPointer<RemoteImage> self(this);
  // A copy, because setMedia may replace media_ during the waits and the placeholders must
  // describe the item that was loaded.
  const GedcomMedia media = media_;
  std::optional<std::string> bytes;
  // A throwing loader counts as no bytes. If the exception escaped, the dropped task would swallow
  // it and the ring would stay for good.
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
  picture_loader::Request request;
  request.bytes = std::make_shared<const std::string>(std::move(*bytes));
  request.box = box_;
  request.fill = media_view::fillOf(fit_);
  const picture_loader::Picture picture = co_await picture_loader::load(std::move(request));
  // Checked again because decoding is a second wait, during which the element may have gone or
  // started another load.
  if (!self || generation != generation_) co_return;
  // The cast gives both branches of the conditional one common pointer type.
  setContent(picture.image.isNull() ? static_cast<QWidget*>(new MediaPlaceholder(media, media_view::kImageUnreadable))
                                    : new MediaPicture(QPixmap::fromImage(picture.image), fit_));
}

// The address is fixed for the element's life, so no generation number is needed. The failure
// builder must hold a function, as load calls it without a test.
WebImage::WebImage(QString address, media_view::Fit fit, std::function<QWidget*()> failure, QWidget* parent,
                   QSize box)
    : MediaElement(parent), fit_(fit), box_(box), failure_(std::move(failure)) {
  setContent(new MediaLoading());
  load(std::move(address));
}

QCoro::Task<void> WebImage::load(QString address) {
  QPointer<WebImage> self(this);
  std::optional<std::string> bytes = co_await media_view::fetchWebPicture(address);
  if (!self) co_return;
  QImage image;
  if (bytes) {
    picture_loader::Request request;
    request.bytes = std::make_shared<const std::string>(std::move(*bytes));
    request.box = box_;
    request.fill = media_view::fillOf(fit_);
    image = (co_await picture_loader::load(std::move(request))).image;
    // The outer test covered only the download; decoding suspends once more.
    if (!self) co_return;
  }
  if (image.isNull()) {
    setContent(failure_());
    co_return;
  }
  setContent(new MediaPicture(QPixmap::fromImage(image), fit_));
}

FramedMediaImage::FramedMediaImage(GedcomMedia media, std::optional<std::string> baseDir, QWidget* parent, QSize box)
    : MediaElement(parent), media_(std::move(media)), baseDir_(std::move(baseDir)), box_(box) {
  setObjectName(QStringLiteral("framedMediaImage"));
  // Comes before showCurrent, which reads the pending flag and the picture that startDecode sets.
  if (framed()) startDecode();
  showCurrent();
}

bool FramedMediaImage::framed() const { return media_.crop().has_value() || media_.pixelCrop().has_value(); }

void FramedMediaImage::setMedia(GedcomMedia media) {
  // Worked out before the move replaces the old record. The bytes are compared as shared pointers,
  // so an equal copy in another buffer counts as a change.
  const bool same =
      media.file() == media_.file() && media.digest() == media_.digest() && media.bytes() == media_.bytes();
  media_ = std::move(media);
  // An item built without a crop has decoded nothing, so its first crop starts a decode even when
  // the picture is the same.
  if (framed() && (!same || !decodeHeld_)) startDecode();
  showCurrent();
}

namespace {

// The picture of a framed item read without a network: its bytes in memory,
// else its local file; none for a server or web picture or a missing file.
std::optional<picture_loader::Request> localRequest(const GedcomMedia& media, const std::optional<std::string>& baseDir,
                                                    QSize box) {
  picture_loader::Request request;
  request.box = box;
  // Hands the record to the loader, whose result brings back the frame that RegionPainter uses.
  request.framing = media;
  if (media.bytes()) {
    request.bytes = media.bytes();
    return request;
  }
  if (media_storage::isRemoteMedia(media) || media.isUrl() || media_view::carriedButNotRead(media) ||
      !media_view::localFileExists(media, baseDir)) {
    return std::nullopt;
  }
  request.reference = media.file();
  request.baseDir = baseDir;
  return request;
}

}  // namespace

// Only sets state; its callers then run showCurrent. The generation rises even when the cache has
// the picture, so an older decode still running cannot overwrite it.
void FramedMediaImage::startDecode() {
  ++decodes_;
  decodeHeld_ = true;
  ++generation_;
  // A picture decoded at this size before shows at once.
  if (const auto request = localRequest(media_, baseDir_, box_)) {
    if (const std::optional<picture_loader::Picture> hit = picture_loader::cached(*request)) {
      pending_ = false;
      decoded_ = hit->image;
      frame_ = hit->frame;
      return;
    }
  }
  pending_ = true;
  decoded_ = QImage();
  decode(generation_);
}

QCoro::Task<void> FramedMediaImage::decode(int generation) {
  QPointer<FramedMediaImage> self(this);
  picture_loader::Picture picture = co_await media_view::loadFramedPicture(media_, baseDir_, box_);
  // loadFramedPicture turns exceptions into an empty picture, so the current decode always gets
  // here and clears the pending flag.
  if (!self || generation != generation_) co_return;
  pending_ = false;
  decoded_ = picture.image;
  frame_ = picture.frame;
  showCurrent();
}

namespace media_view {

// Parameters are copies because the caller's record can change during the waits. Any exception or
// lack of bytes ends as an empty picture.
QCoro::Task<picture_loader::Picture> loadFramedPicture(GedcomMedia media, std::optional<std::string> baseDir,
                                                       QSize box, picture_loader::Fill fill) {
  try {
    std::optional<picture_loader::Request> request = localRequest(media, baseDir, box);
    if (!request) {
      // A server or web picture, or a preview: its bytes first.
      std::optional<std::string> bytes = co_await loadMediaBytes(media, baseDir);
      if (!bytes) co_return picture_loader::Picture{};
      request = picture_loader::Request{};
      request->bytes = std::make_shared<const std::string>(std::move(*bytes));
      request->box = box;
      request->framing = media;
    }
    // Set here for both ways of building the request, as localRequest leaves it untouched.
    request->fill = fill;
    co_return co_await picture_loader::load(std::move(*request));
  } catch (...) {
    co_return picture_loader::Picture{};
  }
}

}  // namespace media_view

void FramedMediaImage::showCurrent() {
  if (!framed()) {
    setContent(media_view::buildMediaImage(media_, baseDir_, media_view::Fit::cover, box_));
    return;
  }
  if (pending_) {
    setContent(new MediaLoading());
    return;
  }
  if (decoded_.isNull()) {
    // The ordinary element takes over when the framed decode gave nothing. A web picture without a
    // preview gets here, because loadMediaBytes does not download it, and WebImage then fetches it
    // and shows it uncropped.
    setContent(media_view::buildMediaImage(media_, baseDir_, media_view::Fit::cover, box_));
    return;
  }
  setContent(new RegionPainter(decoded_, frame_));
}

RegionPainter::RegionPainter(QImage picture, std::optional<MediaCrop> frame, QWidget* parent)
    : QWidget(parent), picture_(std::move(picture)), frame_(frame) {
  setObjectName(QStringLiteral("regionPainter"));
  setMinimumSize(1, 1);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void RegionPainter::paintEvent(QPaintEvent*) {
  // Worked out at each paint from the current size, so a resize needs no new decode.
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
    // The stack is looked up at the click, so it is the one that holds the viewer then. Outside a
    // stack the button does nothing.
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

// The cast is valid because the constructor stores an ElidedLabel in title_. The full text is
// returned even while the label shows it shortened.
QString MediaViewer::title() const { return static_cast<ElidedLabel*>(title_)->fullText(); }
