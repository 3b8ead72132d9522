#pragma once
// Pictures decoded at the size they are shown, on a worker thread, and kept
// in a small cache. A 12-megapixel photograph shown in a 56-pixel circle is
// decoded at about 112 pixels (the reader scales while it decodes), never on
// the window's thread; a later page that shows it at that size again takes it
// from the cache at once. The cache knows a file by its path, its modification
// time and its size, so a picture replaced on disk is read anew.
#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

#include "models/gedcom_media.h"

namespace picture_loader {

// How a picture fills its box: all of the box (cut), or all of the picture.
enum class Fill { cover, contain };

// What to decode and at which size.
struct Request {
  // The source: bytes in memory, else the file `reference` names, read
  // through the tree's folder `baseDir`.
  SharedBytes bytes;
  std::string reference;
  std::optional<std::string> baseDir;
  // Names the bytes in the cache when they have a lasting name (a server
  // picture's digest); bytes without one are known by their object.
  std::string bytesName;
  // The box in device pixels; empty: the picture at its own size.
  QSize box;
  Fill fill = Fill::cover;
  // When set, the picture is for this item's framing: the framed region
  // covers the box, and `Picture::frame` says where it lies.
  std::optional<GedcomMedia> framing;
};

struct Picture {
  // Null when the bytes could not be read or decoded.
  QImage image;
  // The item's framing on this picture, as fractions of it (framed requests).
  std::optional<MediaCrop> frame;
  // The picture's own size (upright), before it was scaled.
  QSize original;
};

// Decodes `bytes` so that the picture (or the framed region of `framing`)
// covers or fits in `box`; never larger than the picture itself. Safe on any
// thread; a picture of more than 100 megapixels gives a null image.
Picture decode(std::string_view bytes, QSize box, Fill fill, const std::optional<GedcomMedia>& framing);

// The window's thread only, from here on.

// The picture at once when the cache holds it.
std::optional<Picture> cached(const Request& request);
// The picture from the cache, or decoded on a worker (one decode for
// requests of the same picture at the same size that overlap).
QCoro::Task<Picture> load(Request request);

// Counts decodes started, for tests and benchmarks.
int decodesStarted();
// Empties the cache.
void clear();

// Says when a decode has ended, so that lists drawn from pictures can draw
// the row again.
class Notifier : public QObject {
  Q_OBJECT

 public:
  static Notifier& instance();

 signals:
  void pictureReady();
};

}  // namespace picture_loader
