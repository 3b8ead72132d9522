#pragma once
// Three joined square buttons for one merge decision: keep the current value
// (left), keep both (middle) or take the incoming value (right). It shows the
// sides it is given and reports a tap as a new set of sides; it keeps no
// choice of its own.
#include <QToolButton>
#include <QWidget>
#include <array>
#include <functional>

#include "tools/tree_merge_service.h"

class MergeChoiceSwitch : public QWidget {
  Q_OBJECT

 public:
  // Without `allowBoth` the middle segment is disabled.
  MergeChoiceSwitch(MergeSides selected, bool allowBoth, std::function<void(MergeSides)> onChanged,
                    QWidget* parent = nullptr);

  // The segments, left to right: current, both, incoming.
  QToolButton* segment(int index) const { return segments_[static_cast<std::size_t>(index)]; }
  // The index of the segment shown selected.
  int shownIndex() const;
  void setSelected(MergeSides selected);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void restyle();

  MergeSides selected_;
  bool allowBoth_;
  std::function<void(MergeSides)> onChanged_;
  std::array<QToolButton*, 3> segments_{};
};
