#pragma once
// Effects of the shell behind seams, so that screens run the same headless:
// the local clock, the system's reduced-motion wish, the seed of random picks,
// running code right after the next frame, and the length of animations.
// One process-wide set; tests replace its members.
#include <QDateTime>
#include <QObject>
#include <functional>

struct ShellSeams {
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
  std::function<bool()> reducedMotion = [] { return false; };
  // Seed of the shell's random picks; mixed with the screen's own counters.
  quint32 randomSeed = 0x5eed;
  // Runs `fn` once right after the next frame is drawn, unless `context` is
  // gone by then.
  std::function<void(QObject* context, std::function<void()> fn)> afterNextFrame;
  // Animations last their length times this (0 in tests: they end at once).
  double animationScale = 1.0;

  int animationMs(int ms) const;
  static ShellSeams& current();
};
