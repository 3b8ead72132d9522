#pragma once
// A stack of pages inside a window or a screen: the application's navigator
// and the workspace's pane. Only the top page is shown. Pushing can be awaited
// for the result the page is popped with (an invalid QVariant: none). Nothing
// here runs a nested event loop.
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStackedLayout>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

// Completed once, when its page leaves the stack.
class PageCompletion : public QObject {
  Q_OBJECT
 signals:
  void finished(QVariant result);
};

class PageStack : public QWidget {
  Q_OBJECT

 public:
  explicit PageStack(QWidget* parent = nullptr);
  ~PageStack() override;

  // Pushes the page (the stack takes it) and awaits the result it is popped
  // with. The result arrives on a later turn of the event loop.
  QCoro::Task<QVariant> push(QWidget* page);
  // Pushes without awaiting.
  void pushPage(QWidget* page);
  // Replaces the top page; the replaced page's awaiter gets `result`.
  QCoro::Task<QVariant> replace(QWidget* page, QVariant result = {});
  void replacePage(QWidget* page, QVariant result = {});
  // Replaces the whole stack with one page.
  void replaceAll(QWidget* page);
  // Pops the top page with `result`; nothing when only one page is left.
  void pop(QVariant result = {});
  // A back request: pops the top page unless it is the only one or its veto
  // refuses. A page with a leave question is asked instead and popped when
  // it answers that it may go. True when a page was popped by now.
  bool maybePop();
  // Pops every page above the first.
  void popToFirst();

  bool canPop() const { return entries_.size() > 1; }
  int depth() const { return static_cast<int>(entries_.size()); }
  QWidget* top() const;
  QWidget* pageAt(int index) const;

  // A page's veto: asked on a back request, false keeps the page.
  static void setVeto(QWidget* page, std::function<bool()> mayPop);
  // A page's question before it is dropped (a back request, or the stack's
  // pages replaced, `mayDropPages`): it answers true to let the page go, and
  // may ask the user first (an unsaved form). It is asked instead of a veto.
  static void setLeaveQuestion(QWidget* page, std::function<QCoro::Task<bool>()> mayLeave);
  // Asks the pages that have a leave question, the top one first, whether
  // they may be dropped; false at the first that stays (the pages below it
  // are not asked) or when the stack went meanwhile. Completes at once when
  // no page asks the user.
  QCoro::Task<bool> mayDropPages();
  // The nearest stack above the widget (the stack that holds its page).
  static PageStack* of(const QWidget* widget);
  // Whether the widget is on a page that is still in its stack.
  static bool isMounted(const QWidget* widget);
  // The page of the stack that holds `widget`, or null.
  QWidget* pageOf(const QWidget* widget) const;

 signals:
  // The pages changed (pushed, popped, replaced).
  void changed();

 private:
  struct Entry {
    QPointer<QWidget> page;
    std::shared_ptr<PageCompletion> completion;
  };
  Entry& add(QWidget* page);
  void finish(Entry entry, const QVariant& result);
  static QCoro::Task<QVariant> await(std::shared_ptr<PageCompletion> completion);

  QStackedLayout* layout_;
  std::vector<Entry> entries_;
};
