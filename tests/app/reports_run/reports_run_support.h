#pragma once
// Helpers of the report engine's, portraits' and canvas tests: tasks run to
// their end with their failure caught, pictures made in memory, a small
// family to build reports of.
#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QImage>
#include <exception>
#include <string>
#include <optional>

#include "app/platform/app_errors.h"
#include "reports/tree_fixtures.h"

namespace reports_run_test {

// The task's value, or the message of what it threw (without the prefix of
// a state error or a plain exception).
template <typename T>
struct Outcome {
  std::optional<T> value;
  std::string error;
};

template <typename T>
QCoro::Task<Outcome<T>> caught(QCoro::Task<T> task) {
  Outcome<T> outcome;
  try {
    outcome.value = co_await std::move(task);
  } catch (const StateError& error) {
    outcome.error = error.message();
  } catch (const PlainException& error) {
    outcome.error = error.message();
  } catch (const std::exception& error) {
    outcome.error = error.what();
  }
  co_return outcome;
}

template <typename T>
Outcome<T> run(QCoro::Task<T> task) {
  return QCoro::waitFor(caught(std::move(task)));
}

// A picture encoded in a format ("PNG", "JPG").
inline std::string encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

inline QImage filled(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

inline QImage decoded(const std::string& bytes) {
  return QImage::fromData(QByteArray::fromStdString(bytes));
}

// Ann Hall with her parents and grandparents: three generations.
inline GedcomDocument hallFamily() {
  reports_test::TreeBuilder tree;
  tree.person("I1", "Ann", "Hall", "F", reports_test::event("1 JAN 1900"), reports_test::event("1 JAN 1970"))
      .person("I2", "John", "Hall", "M", reports_test::event("1870"), reports_test::event("1940"))
      .person("I3", "Mary", "Stone", "F", reports_test::event("1872"), reports_test::event("1950"))
      .person("I4", "Tom", "Hall", "M", reports_test::event("1840"), reports_test::event("1900"))
      .family("F1", "I2", "I3", {"I1"})
      .family("F2", "I4", std::nullopt, {"I2"});
  return tree.build();
}

}  // namespace reports_run_test
