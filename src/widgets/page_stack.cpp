/*
 * Keeps pages in a vector beside a stacked layout whose current widget is the last entry's page.
 * Each entry pairs its page with a completion object: an awaited push or replacement returns a
 * task waiting on that object, and it fires when the entry leaves the stack, after the page is
 * hidden and queued for deletion. Each public change emits `changed` once, when the entries are
 * settled. Back requests first consult hooks stored on the page as dynamic properties; direct pops
 * and replacements skip them.
 */
#include "widgets/page_stack.h"

#include <QCoro/QCoroSignal>

namespace {
const char* const kVeto = "veldraPageVeto";

const char* const kLeaveQuestion = "veldraPageLeaveQuestion";

struct Veto {
  std::function<bool()> mayPop;
};

struct LeaveQuestion {
  std::function<QCoro::Task<bool>()> mayLeave;
};
}  // namespace

// The macro has to stand at global scope, hence the break between the two anonymous namespaces.
Q_DECLARE_METATYPE(std::shared_ptr<Veto>)
Q_DECLARE_METATYPE(std::shared_ptr<LeaveQuestion>)

namespace {

std::function<QCoro::Task<bool>()> leaveQuestionOf(const QWidget* page) {
  const auto question = page->property(kLeaveQuestion).value<std::shared_ptr<LeaveQuestion>>();
  return question ? question->mayLeave : nullptr;
}

// Asks the page and pops it when it may go and is still the top page.
QCoro::Task<void> popAfterAsking(QPointer<PageStack> stack, QPointer<QWidget> page,
                                 std::function<QCoro::Task<bool>()> mayLeave) {
  // `mayLeave` is taken by value and so lives in this coroutine's frame: a lambda coroutine still
  // reads its captures through that object after it suspends.
  QCoro::Task<bool> asking = mayLeave();
  const bool leave = co_await std::move(asking);
  // The answer may come much later, when the page is gone or covered by another; a plain pop would
  // then remove the wrong page.
  if (leave && stack && page && stack->top() == page) stack->pop();
}

}  // namespace

PageStack::PageStack(QWidget* parent) : QWidget(parent), layout_(new QStackedLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
}

// Awaiters of pages still on the stack are left waiting: the stack goes with
// its window, and flows must not resume into half-destroyed screens.
PageStack::~PageStack() = default;

// The reference points into the vector and holds only until the entries change, so callers copy
// the completion out before they emit `changed`.
PageStack::Entry& PageStack::add(QWidget* page) {
  page->setParent(this);
  layout_->addWidget(page);
  layout_->setCurrentWidget(page);
  entries_.push_back(Entry{page, std::make_shared<PageCompletion>()});
  return entries_.back();
}

// Callers take the entry out of `entries_` first. The page pointer is null when the page was
// destroyed elsewhere; its awaiter still gets the result.
void PageStack::finish(Entry entry, const QVariant& result) {
  if (entry.page) {
    layout_->removeWidget(entry.page);
    entry.page->hide();
    // Deferred, because the pop may come from a click on a widget inside this very page, whose
    // handler still has to return.
    entry.page->deleteLater();
  }
  // The awaiter holds the completion, so it lives until the queued result
  // reaches it.
  emit entry.completion->finished(result);
}

QCoro::Task<QVariant> PageStack::await(std::shared_ptr<PageCompletion> completion) {
  QVariant result = co_await qCoro(completion.get(), &PageCompletion::finished);
  co_return result;
}

QCoro::Task<QVariant> PageStack::push(QWidget* page) {
  std::shared_ptr<PageCompletion> completion = add(page).completion;
  emit changed();
  return await(std::move(completion));
}

void PageStack::pushPage(QWidget* page) {
  add(page);
  emit changed();
}

QCoro::Task<QVariant> PageStack::replace(QWidget* page, QVariant result) {
  std::optional<Entry> old;
  if (!entries_.empty()) {
    old = entries_.back();
    entries_.pop_back();
  }
  // The new page goes in before the old one is finished, so the layout passes from one to the
  // other without showing the page below.
  std::shared_ptr<PageCompletion> completion = add(page).completion;
  if (old) finish(*old, result);
  emit changed();
  return await(std::move(completion));
}

void PageStack::replacePage(QWidget* page, QVariant result) {
  std::optional<Entry> old;
  if (!entries_.empty()) {
    old = entries_.back();
    entries_.pop_back();
  }
  add(page);
  if (old) finish(*old, result);
  emit changed();
}

// No page is asked here; a caller that respects leave questions awaits `mayDropPages` first. The
// old pages finish from the top down, each with an invalid result.
void PageStack::replaceAll(QWidget* page) {
  std::vector<Entry> old;
  old.swap(entries_);
  add(page);
  for (auto it = old.rbegin(); it != old.rend(); ++it) finish(*it, {});
  emit changed();
}

void PageStack::pop(QVariant result) {
  if (!canPop()) return;
  Entry old = entries_.back();
  entries_.pop_back();
  if (QWidget* now = top()) layout_->setCurrentWidget(now);
  finish(old, result);
  emit changed();
}

bool PageStack::maybePop() {
  if (!canPop()) return false;
  QWidget* page = top();
  if (page) {
    if (auto mayLeave = leaveQuestionOf(page)) {
      const QPointer<QWidget> asked(page);
      popAfterAsking(this, asked, std::move(mayLeave));
      // The coroutine runs at once up to its first suspension. When the question answers without
      // waiting, the pop is done and the top differs: true. While it waits for the user the page
      // is still on top: false, though it may go later.
      return top() != asked.data();
    }
    const auto veto = page->property(kVeto).value<std::shared_ptr<Veto>>();
    if (veto && veto->mayPop && !veto->mayPop()) return false;
  }
  pop();
  return true;
}

// With pages A, B and C, C finishes first, then B, and A becomes current once at the end. Vetoes
// and questions are not consulted.
void PageStack::popToFirst() {
  if (!canPop()) return;
  while (entries_.size() > 1) {
    Entry old = entries_.back();
    entries_.pop_back();
    finish(old, {});
  }
  if (QWidget* now = top()) layout_->setCurrentWidget(now);
  emit changed();
}

QWidget* PageStack::top() const { return entries_.empty() ? nullptr : entries_.back().page.data(); }

QWidget* PageStack::pageAt(int index) const {
  if (index < 0 || index >= depth()) return nullptr;
  return entries_[static_cast<std::size_t>(index)].page.data();
}

// An empty function counts as no veto, and a second call replaces the first.
void PageStack::setVeto(QWidget* page, std::function<bool()> mayPop) {
  page->setProperty(kVeto, QVariant::fromValue(std::make_shared<Veto>(Veto{std::move(mayPop)})));
}

void PageStack::setLeaveQuestion(QWidget* page, std::function<QCoro::Task<bool>()> mayLeave) {
  page->setProperty(kLeaveQuestion,
                    QVariant::fromValue(std::make_shared<LeaveQuestion>(LeaveQuestion{std::move(mayLeave)})));
}

QCoro::Task<bool> PageStack::mayDropPages() {
  const QPointer<PageStack> self(this);
  std::vector<QPointer<QWidget>> pages;
  // A snapshot, since the entries may change while a question is awaited; a page deleted meanwhile
  // reads as null and is skipped.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) pages.push_back(it->page);
  for (const QPointer<QWidget>& page : pages) {
    if (!page) continue;
    std::function<QCoro::Task<bool>()> mayLeave = leaveQuestionOf(page);
    if (!mayLeave) continue;
    QCoro::Task<bool> asking = mayLeave();
    const bool leave = co_await std::move(asking);
    if (!leave || !self) co_return false;
  }
  co_return true;
}

// Starts at the parent, so a stack passed in finds the stack around it, not itself; `isMounted`
// relies on this.
PageStack* PageStack::of(const QWidget* widget) {
  for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
    if (auto* stack = qobject_cast<PageStack*>(w)) return stack;
  }
  return nullptr;
}

QWidget* PageStack::pageOf(const QWidget* widget) const {
  // Climbs to the ancestor that is a direct child of this stack. A popped page awaiting deletion
  // is still such a child but has no entry, hence the lookup below.
  const QWidget* child = widget;
  while (child && child->parentWidget() != this) child = child->parentWidget();
  if (!child) return nullptr;
  for (const Entry& e : entries_) {
    if (e.page == child) return e.page;
  }
  return nullptr;
}

bool PageStack::isMounted(const QWidget* widget) {
  if (!widget) return false;
  PageStack* stack = of(widget);
  // Outside every stack: mounted while it exists.
  if (!stack) return true;
  // A page in an inner stack counts only while the outer stack still holds the page around that
  // inner stack, and so on outwards.
  return stack->pageOf(widget) != nullptr && isMounted(stack);
}
