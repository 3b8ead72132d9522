#pragma once
// Work run on a worker thread and awaited by a flow on the user-interface
// thread, which keeps painting meanwhile. The work is handed everything it
// needs by value; it must not touch widgets or state objects.
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace worker {

// Awaits the future's end on a later turn of the event loop, even when the
// work was done before the flow came to wait: the flow never goes on inside
// the call that started the work, so a busy state it set is always seen.
template <typename T>
QCoro::Task<T> laterResult(QFuture<T> future) {
  QFutureWatcher<T> watcher;
  watcher.setFuture(future);
  co_await qCoro(&watcher, &QFutureWatcherBase::finished);
  co_return future.result();
}

// Runs `work` on the global thread pool and completes with its result on the
// awaiting thread, on a later turn of its event loop; what the work throws is
// thrown again there. Name the task
// before awaiting it (`auto task = worker::run(…); co_await std::move(task);`):
// GCC 12 mishandles a capturing lambda made inside an awaited expression.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work&>> run(Work work) {
  using Result = std::invoke_result_t<Work&>;
  if constexpr (std::is_void_v<Result>) {
    // (A task cannot hand back a bare exception_ptr: QCoro keeps its own.)
    struct Outcome {
      std::exception_ptr failure;
    };
    QFuture<Outcome> done = QtConcurrent::run([work = std::move(work)]() mutable {
      Outcome outcome;
      try {
        work();
      } catch (...) {
        outcome.failure = std::current_exception();
      }
      return outcome;
    });
    const Outcome outcome = co_await laterResult(std::move(done));
    if (outcome.failure) std::rethrow_exception(outcome.failure);
  } else {
    struct Outcome {
      std::optional<Result> value;
      std::exception_ptr failure;
    };
    QFuture<Outcome> done = QtConcurrent::run([work = std::move(work)]() mutable {
      Outcome outcome;
      try {
        outcome.value.emplace(work());
      } catch (...) {
        outcome.failure = std::current_exception();
      }
      return outcome;
    });
    Outcome outcome = co_await laterResult(std::move(done));
    if (outcome.failure) std::rethrow_exception(outcome.failure);
    co_return std::move(*outcome.value);
  }
}

// Lets go of `held` on the global thread pool, so that the last handles to a
// large tree free it there: freeing one takes longer than a turn of the event
// loop may. Hand over only what no other thread uses without a handle of its
// own, and nothing that holds a QObject.
template <typename Held>
void releaseElsewhere(Held held) {
  QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { const Held gone = std::move(held); });
}

}  // namespace worker
