#pragma once
// The one way screens turn a person's picture entry into something on screen:
// which of its sources to use (bytes in memory, a preview, the storage
// server, a web address, a local file), its bytes, a portrait cut to the
// person's framing, and a full-size zoomable page. Every failure ends in a
// placeholder that names the reason; none shows an error dialog.
#include <QCoro/QCoroTask>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "models/gedcom_media.h"
#include "widgets/picture_loader.h"

class PanZoomView;

namespace media_view {

// How a picture fills its box: all of the box (cut), or all of the picture.
enum class Fit { cover, contain };

// The source `buildMediaImage` shows, in the order it is chosen.
enum class Source { bytes, remote, preview, notYetRead, web, file, noPreview };

// A document picture never read: a document key, no digest, no bytes.
bool carriedButNotRead(const GedcomMedia& media);
// The source for the item, testing the local file's existence when a
// preview could stand in for it.
Source sourceFor(const GedcomMedia& media, const std::optional<std::string>& baseDir);

bool mediaIsViewable(const GedcomMedia& media);
// `issue_scanner::mediaFileMissing` with the picture stores' own checks (the
// storage server's pictures are never missing).
bool fileMissing(const GedcomMedia& media, const std::optional<std::string>& baseDir);

// The element that shows the item (takes no parent; the caller places it).
// Its picture is decoded on a worker at the size of `box` (device pixels; an
// empty box: the picture's own size), a progress ring meanwhile; a picture
// the cache holds at that size shows at once.
QWidget* buildMediaImage(const GedcomMedia& media, const std::optional<std::string>& baseDir, Fit fit,
                         QSize box = {});
// A box of `size` logical pixels in device pixels (the screens' ratio).
QSize deviceBox(QSize size);

// The item's bytes: in memory; else the storage server's (its zero bytes
// count; its none goes on); else the local file; else the preview (may be
// none). The loader's failure passes to the caller.
QCoro::Task<std::optional<std::string>> loadMediaBytes(GedcomMedia media, std::optional<std::string> baseDir);

// The item's picture for its framing, decoded on a worker so that the framed
// region covers (or fits in) `box`: its bytes, its local file, else what
// `loadMediaBytes` finds; a null image when there is none.
QCoro::Task<picture_loader::Picture> loadFramedPicture(GedcomMedia media, std::optional<std::string> baseDir,
                                                       QSize box,
                                                       picture_loader::Fill fill = picture_loader::Fill::cover);

// The first frame of the bytes; null when they do not decode (or the picture
// is larger than the decoder's allocation limit).
QImage decodePicture(std::string_view bytes);
// The picture of a local file through the picture cache, read with the
// referenced-file helper; null when it cannot be read or decoded.
QPixmap localPicture(const std::string& reference, const std::optional<std::string>& baseDir);
// Drops the cached picture of the file at `path` (a resolved local path).
void dropCachedPicture(const std::string& path);
// Whether the cache holds a picture of the file at `path`.
bool pictureCached(const std::string& path);

// The bytes at a web address (http or https only), at most 64 MiB within a
// time limit; none on any failure.
QCoro::Task<std::optional<std::string>> fetchWebPicture(QString address);

// What a media element shows now: a placeholder's reason, "loading", or an
// empty text for a picture.
QString shownReason(const QWidget* element);

inline const QString kImageUnreadable = QStringLiteral("Image unreadable");
inline const QString kNotOnServer = QStringLiteral("Not on the server");
inline const QString kNotYetRead = QStringLiteral("Not yet read");
inline const QString kImageUnavailable = QStringLiteral("Image unavailable");
inline const QString kFileNotFound = QStringLiteral("File not found");
inline const QString kNoPreview = QStringLiteral("No preview");
inline const QString kLoading = QStringLiteral("loading");

}  // namespace media_view

// A media element whose content may change after it is built (a load that
// ends); `contentChanged` says so, for owners that draw it elsewhere.
class MediaElement : public QWidget {
  Q_OBJECT

 public:
  explicit MediaElement(QWidget* parent = nullptr);
  QWidget* content() const { return content_; }

 signals:
  void contentChanged();

 protected:
  // Replaces the content (deleting the previous one) and says so.
  void setContent(QWidget* content);

 private:
  QWidget* content_ = nullptr;
};

// A decoded picture filling its box by a fit.
class MediaPicture : public QWidget {
  Q_OBJECT

 public:
  MediaPicture(QPixmap picture, media_view::Fit fit, QWidget* parent = nullptr);
  const QPixmap& picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap picture_;
  media_view::Fit fit_;
};

// The item's name and why no picture shows, on a parchment box.
class MediaPlaceholder : public QWidget {
  Q_OBJECT

 public:
  MediaPlaceholder(const GedcomMedia& media, QString reason, QWidget* parent = nullptr);
  const QString& reason() const { return reason_; }

 private:
  QString reason_;
};

// A small progress ring, centred.
class MediaLoading : public QWidget {
  Q_OBJECT

 public:
  explicit MediaLoading(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A picture decoded through the picture loader (at its request's size, on a
// worker): shown at once when cached, else a progress ring until it is
// decoded; on a failure the element `failure` makes (may be none).
class DecodedImage : public MediaElement {
  Q_OBJECT

 public:
  DecodedImage(picture_loader::Request request, media_view::Fit fit, std::function<QWidget*()> failure,
               QWidget* parent = nullptr);
  bool loading() const { return loading_; }

 private:
  QCoro::Task<void> load();
  void show(const picture_loader::Picture& picture);

  picture_loader::Request request_;
  media_view::Fit fit_;
  std::function<QWidget*()> failure_;
  bool loading_ = false;
};

// A picture fetched through the remote media loader; a new digest loads anew.
class RemoteImage : public MediaElement {
  Q_OBJECT

 public:
  RemoteImage(GedcomMedia media, media_view::Fit fit, QWidget* parent = nullptr, QSize box = {});
  void setMedia(GedcomMedia media);
  int loadsStarted() const { return loads_; }

 private:
  void startLoad();
  QCoro::Task<void> load(int generation);

  GedcomMedia media_;
  media_view::Fit fit_;
  QSize box_;
  int generation_ = 0;
  int loads_ = 0;
};

// A picture from a web address; while it arrives a progress ring; on a
// failure the element `failure` makes.
class WebImage : public MediaElement {
  Q_OBJECT

 public:
  WebImage(QString address, media_view::Fit fit, std::function<QWidget*()> failure, QWidget* parent = nullptr,
           QSize box = {});

 private:
  QCoro::Task<void> load(QString address);
  media_view::Fit fit_;
  QSize box_;
  std::function<QWidget*()> failure_;
};

// The picture cut to the item's framing (the framed region filling the box);
// unframed items, and framed ones whose picture cannot be decoded, show as
// `buildMediaImage` shows them with cover.
class FramedMediaImage : public MediaElement {
  Q_OBJECT

 public:
  // `box`: the size shown, in device pixels (empty: the picture's own size).
  FramedMediaImage(GedcomMedia media, std::optional<std::string> baseDir, QWidget* parent = nullptr, QSize box = {});
  // The element rebuilt with another item: decodes again only when the item
  // is framed and differs (file, digest or bytes object).
  void setMedia(GedcomMedia media);
  bool framed() const;
  int decodesStarted() const { return decodes_; }
  const GedcomMedia& media() const { return media_; }

 private:
  void startDecode();
  QCoro::Task<void> decode(int generation);
  void showCurrent();

  GedcomMedia media_;
  std::optional<std::string> baseDir_;
  QSize box_;
  int generation_ = 0;
  int decodes_ = 0;
  bool decodeHeld_ = false;
  bool pending_ = false;
  QImage decoded_;
  // The item's framing on the decoded picture, as fractions of it.
  std::optional<MediaCrop> frame_;
};

// Paints the part of a picture that a framing keeps, filling the box.
class RegionPainter : public QWidget {
  Q_OBJECT

 public:
  RegionPainter(QImage picture, std::optional<MediaCrop> frame, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
  std::optional<MediaCrop> frame_;
};

// A full-window page: a black bar with the item's name and Back, over the
// picture fitted whole in a pan-and-zoom viewer (scale 0.5 to 5).
class MediaViewer : public QWidget {
  Q_OBJECT

 public:
  MediaViewer(const GedcomMedia& media, std::optional<std::string> baseDir, QWidget* parent = nullptr);
  PanZoomView* viewer() const { return viewer_; }
  QString title() const;

 private:
  PanZoomView* viewer_;
  QLabel* title_;
};
