#pragma once
// The workspace's merge flows: choosing what to merge, merging another family
// tree through the tree merge screen, and combining another copy of the open
// genealogy document. They only sequence the questions, screens and notices;
// the open-tree state does the work. After every wait they stop quietly when
// the workspace is no longer shown.
#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>
#include <optional>

class GedcomProvider;

namespace merge_flows {

enum class MergeChoice { tree, copy };

// The line under "Another copy of this tree": what it does for a tree kept as
// a genealogy document, else why it is not offered.
QString copyLine(bool documentBacked);
// The notice after a merge of another tree: the comparison's counts, whatever
// was left out on the merge screen.
QString treesMergedText(long long newPeople, long long matched);
// The notice after combining another copy.
QString combinedText(const QString& theirName, bool hadConflicts);
// The notice when the tree changed between picking the copies and adopting
// their combination, so that nothing was combined.
QString staleCopyText();

// The sheet of the two merges; none when it was dismissed.
QCoro::Task<std::optional<MergeChoice>> askWhichMerge(QWidget* dashboard, bool documentBacked);
// The application bar's merge action: the sheet, then the merge chosen.
QCoro::Task<void> chooseMerge(QWidget* dashboard);
// Another GEDCOM family tree, picked, compared and reviewed on the merge screen.
QCoro::Task<void> startMerge(QWidget* dashboard);
// Another copy of the open genealogy document, combined three ways.
QCoro::Task<void> mergeCopy(QWidget* dashboard);

}  // namespace merge_flows
