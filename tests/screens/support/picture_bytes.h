#pragma once
// Picture bytes for the media tests: a PNG of one colour.
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <string>

namespace screen_test {

inline std::string pngBytes(int width, int height, QColor colour = Qt::red) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return data.toStdString();
}

}  // namespace screen_test
