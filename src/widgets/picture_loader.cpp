/*
 * Turns image bytes or a referenced file into a scaled QImage and remembers the result. A request
 * is reduced to a string key made of its source, box, fill and framing; load looks the key up in
 * the cache, then among the decodes still running, and only then starts a new one on the thread
 * pool. The worker uses its own copy of the request, while the cache, the table of running decodes
 * and the counter are plain statics without a lock, so cached, load and clear have to stay on one
 * thread.
 */
#include "widgets/picture_loader.h"

#include <QBuffer>
#include <QCache>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <memory>

#include "app/platform/data_files.h"
#include "app/platform/media_storage.h"
#include "app/platform/worker.h"

namespace picture_loader {

namespace {

constexpr qint64 kMaxPixels = 100'000'000;
// The cache's room, in KiB: some thousand portraits, or a few large pictures.
constexpr int kCacheKiB = 48 * 1024;

struct Entry {
  Picture picture;
  // Bytes known by their object: the entry holds only while that object lives.
  std::weak_ptr<const std::string> bytes;
};

// QCache owns its entries and drops the least recently used ones when their costs add up to more
// than the limit. A pointer got from object() therefore must not be kept past the next insert.
QCache<QString, Entry>& cache() {
  static QCache<QString, Entry> entries(kCacheKiB);
  return entries;
}

// Decodes started and not yet collected, by key. load adds the future when it starts one and takes
// it out when the result is in, so a second request with the same key waits for the same future.
QHash<QString, QFuture<Picture>>& running() {
  static QHash<QString, QFuture<Picture>> futures;
  return futures;
}

int& decodes() {
  static int count = 0;
  return count;
}

// Keeps requests with different framings apart in the cache. No framing gives "-", a framing
// without any crop gives "framed", and a missing pixel side is written "_": no top, left 10,
// height 200 and width 300 give "px_,10,200,300".
QString cropKey(const std::optional<GedcomMedia>& framing) {
  if (!framing) return QStringLiteral("-");
  QString key;
  if (const auto& crop = framing->crop()) key += QString::fromStdString(crop->toString());
  if (const auto& pixels = framing->pixelCrop()) {
    const auto part = [](const std::optional<std::int64_t>& v) { return v ? QString::number(*v) : QStringLiteral("_"); };
    key += QStringLiteral("px%1,%2,%3,%4").arg(part(pixels->top()), part(pixels->left()), part(pixels->height()),
                                               part(pixels->width()));
  }
  return key.isEmpty() ? QStringLiteral("framed") : key;
}

// The request's key, or none when its source cannot be named (a file that
// does not exist).
std::optional<QString> keyOf(const Request& request) {
  QString source;
  // Nameless bytes are keyed by the address and size of their string. An address can be used again
  // after the string is freed, so lookUp checks the object as well.
  if (request.bytes) {
    source = request.bytesName.empty()
                 ? QStringLiteral("b|%1|%2")
                       .arg(reinterpret_cast<quintptr>(request.bytes.get()))
                       .arg(static_cast<qulonglong>(request.bytes->size()))
                 : QStringLiteral("n|") + QString::fromStdString(request.bytesName);
  } else {
    const QString path = QString::fromStdString(media_storage::resolveMediaPath(request.reference, request.baseDir));
    const QFileInfo file(path);
    if (!file.isFile()) return std::nullopt;
    source = QStringLiteral("f|%1|%2|%3").arg(path).arg(file.lastModified().toMSecsSinceEpoch()).arg(file.size());
  }
  // A 112 by 112 cover request without framing ends in "|112x112|c|-".
  return source + QStringLiteral("|%1x%2|%3|").arg(request.box.width()).arg(request.box.height())
                      .arg(request.fill == Fill::cover ? 'c' : 'f') +
         cropKey(request.framing);
}

// Only nameless bytes need the second check, because a name or a file's path, time and size
// already say in the key which content is meant.
std::optional<Picture> lookUp(const QString& key, const Request& request) {
  Entry* entry = cache().object(key);
  if (!entry) return std::nullopt;
  // The bytes object went, and another may have come at its address.
  if (request.bytes && request.bytesName.empty() && entry->bytes.lock() != request.bytes) {
    cache().remove(key);
    return std::nullopt;
  }
  return entry->picture;
}

// Runs on the worker. Whatever is thrown while reading or decoding becomes a Picture with a null
// image, so load gets an ordinary result and still reaches the lines that clear its entry in the
// running table.
Picture decodeRequest(const Request& request) {
  try {
    if (request.bytes) return decode(*request.bytes, request.box, request.fill, request.framing);
    const std::optional<std::string> bytes = data_files::readReferencedFile(request.baseDir, request.reference);
    if (!bytes) return {};
    return decode(*bytes, request.box, request.fill, request.framing);
  } catch (...) {
    return {};
  }
}

}  // namespace

Picture decode(std::string_view bytes, QSize box, Fill fill, const std::optional<GedcomMedia>& framing) {
  Picture out;
  if (bytes.empty()) return out;
  // The array borrows the caller's bytes without copying, so they have to stay alive until the
  // reader is done with them.
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return out;
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize stored = reader.size();
  // The product is taken in 64 bits, so large sides cannot overflow before the comparison: 12000
  // by 9000 is 108,000,000 and is refused, 10000 by 10000 just passes.
  if (stored.isValid() && static_cast<qint64>(stored.width()) * stored.height() > kMaxPixels) return out;
  // The size is stated as stored; a picture turned a quarter stands the other way.
  const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
  QSize upright = turned ? stored.transposed() : stored;
  std::optional<MediaCrop> frame;
  if (framing && upright.isValid()) frame = framing->cropFor(upright.width(), upright.height());
  if (stored.isValid() && !stored.isEmpty() && box.isValid() && !box.isEmpty()) {
    double keptWidth = 1, keptHeight = 1;
    // The framed region covers the box; a picture fitted in it is fitted whole.
    if (fill == Fill::cover && frame && frame->left() >= 0 && frame->right() >= 0 && frame->top() >= 0 && frame->bottom() >= 0 &&
        frame->left() + frame->right() < 1 && frame->top() + frame->bottom() < 1) {
      keptWidth = 1 - frame->left() - frame->right();
      keptHeight = 1 - frame->top() - frame->bottom();
    }
    const double across = box.width() / (upright.width() * keptWidth);
    const double down = box.height() / (upright.height() * keptHeight);
    // For an upright 4000 by 3000 picture and a 112 by 112 box, across is 0.028 and down about
    // 0.0373. Cover takes the larger, contain the smaller.
    const double scale = fill == Fill::cover ? std::max(across, down) : std::min(across, down);
    if (scale < 1) {
      // The reader scales before it turns the picture, so the size is given in the stored
      // orientation. Rounding up keeps the result from falling short of the box, and the minimum
      // of 1 keeps a very thin picture from losing a side.
      const QSize scaled(std::max(1, static_cast<int>(std::ceil(stored.width() * scale))),
                         std::max(1, static_cast<int>(std::ceil(stored.height() * scale))));
      reader.setScaledSize(scaled);
    }
  }
  QImage image = reader.read();
  if (image.isNull()) return out;
  // The raw data is borrowed: detach before it goes.
  out.image = image.copy();
  // Reached when the reader could not state a size beforehand. The picture was then read unscaled,
  // so its own size is the original one, and the framing can be worked out only now.
  if (!upright.isValid()) {
    upright = out.image.size();
    if (framing) frame = framing->cropFor(upright.width(), upright.height());
  }
  out.original = upright;
  out.frame = frame;
  return out;
}

// Starts nothing and does not look at running decodes; a file that does not exist gives none, like
// a miss.
std::optional<Picture> cached(const Request& request) {
  const std::optional<QString> key = keyOf(request);
  if (!key) return std::nullopt;
  return lookUp(*key, request);
}

// The request is taken by value because the coroutine needs it again after the wait, when the
// caller's object may be gone.
QCoro::Task<Picture> load(Request request) {
  const std::optional<QString> key = keyOf(request);
  if (key) {
    if (std::optional<Picture> hit = lookUp(*key, request)) co_return *hit;
  }
  QFuture<Picture> future;
  // A request without a key is decoded every time: it can neither join a running decode nor be
  // stored.
  if (key && running().contains(*key)) {
    future = running().value(*key);
  } else {
    ++decodes();
    future = QtConcurrent::run([request] { return decodeRequest(request); });
    if (key) running().insert(*key, future);
  }
  const Picture picture = co_await worker::laterResult(future);
  if (key) {
    // Every load that shared the future comes through here. The first one stores the entry; for a
    // later one the removal does nothing if the key is gone, and the contains check keeps the
    // stored entry.
    running().remove(*key);
    if (!cache().contains(*key)) {
      auto* entry = new Entry{picture, request.bytes};
      // The added 1 keeps small pictures from costing nothing: 112 by 112 at 4 bytes a pixel is
      // 50,176 bytes, so 49 + 1 = 50. A failed decode is stored too, at a cost of 1, and is not
      // tried again while its entry lasts.
      const int kib = static_cast<int>(picture.image.sizeInBytes() / 1024) + 1;
      cache().insert(*key, entry, kib);
    }
  }
  // Sent after failed decodes as well, and once for each load that waited; a cache hit returns
  // earlier and sends nothing.
  emit Notifier::instance().pictureReady();
  co_return picture;
}

int decodesStarted() { return decodes(); }

// Running decodes are left alone, so their results still enter the cache when they end.
void clear() { cache().clear(); }

Notifier& Notifier::instance() {
  static Notifier* notifier = new Notifier();
  return *notifier;
}

}  // namespace picture_loader
