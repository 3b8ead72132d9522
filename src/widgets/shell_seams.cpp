#include "widgets/shell_seams.h"

#include <QTimer>
#include <cmath>

int ShellSeams::animationMs(int ms) const {
  if (reducedMotion && reducedMotion()) return 0;
  return static_cast<int>(std::lround(ms * animationScale));
}

ShellSeams& ShellSeams::current() {
  static ShellSeams seams = [] {
    ShellSeams s;
    // A zero timer runs after the events already queued, the paint among them.
    s.afterNextFrame = [](QObject* context, std::function<void()> fn) {
      QTimer::singleShot(0, context, std::move(fn));
    };
    return s;
  }();
  return seams;
}
