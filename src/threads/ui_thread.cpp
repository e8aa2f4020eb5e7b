#include "threads/ui_thread.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <QCoreApplication>
#include <QTimer>

namespace ui_thread {

struct UiJob {
  std::atomic<bool> cancelled{false};
};

void report_exception(std::exception_ptr e) noexcept {
  try {
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "%s\n", ex.what());
  } catch (...) {
    std::fprintf(stderr, "unknown error\n");
  }
  std::fflush(stderr);
}

void guard(const std::function<void()>& fn) noexcept {
  try {
    fn();
  } catch (...) {
    report_exception(std::current_exception());
  }
}

namespace {

// Posted steps wait here until the UI thread drains them. The queue and its lock are ours, and the
// wake-up carries no data (a queued call of the timer's start slot), so the whole hand-over from a
// worker is ordered by a lock that ThreadSanitizer can see. Never destroyed: detached workers may
// still post while the process ends.
struct PostedQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> steps;
  QTimer* wake = nullptr;  // lives on the UI thread
  std::atomic<bool> wake_pending{false};  // one wake-up in flight covers every step queued before it
};

void drain_posted();

PostedQueue& posted_queue(QCoreApplication* app) {
  static PostedQueue* queue = [app] {
    auto* q = new PostedQueue;
    q->wake = new QTimer;
    q->wake->setSingleShot(true);
    q->wake->setInterval(0);
    q->wake->moveToThread(app->thread());
    QObject::connect(q->wake, &QTimer::timeout, q->wake, &drain_posted);
    return q;
  }();
  return *queue;
}

void drain_posted() {
  PostedQueue& queue = posted_queue(QCoreApplication::instance());
  // Cleared before draining: a step queued from here on asks for a new wake-up.
  queue.wake_pending.store(false);
  for (;;) {
    std::function<void()> step;
    {
      std::lock_guard<std::mutex> lock(queue.mutex);
      if (queue.steps.empty()) return;
      step = std::move(queue.steps.front());
      queue.steps.pop_front();
    }
    guard(step);
  }
}

}  // namespace

UiJobHandle run_on_ui(QPointer<QObject> owner, int delay_ms, std::function<void()> fn) {
  auto job = std::make_shared<UiJob>();
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return job;
  const bool bound = !owner.isNull();
  auto run = [job, owner, bound, fn = std::move(fn)]() {
    if (job->cancelled.load()) return;
    if (bound && owner.isNull()) return;
    job->cancelled.store(true);  // a job runs once; cancelling it afterwards is a no-op
    guard(fn);
  };
  // Hop to the UI thread first; the timer (if any) is then armed there, with the owner as its
  // context so that Qt drops it when the owner dies before it fires.
  auto arm = [run = std::move(run), owner, bound, delay_ms]() mutable {
    if (delay_ms <= 0) {
      run();
      return;
    }
    QObject* context = bound ? owner.data() : QCoreApplication::instance();
    if (!context) return;
    QTimer::singleShot(delay_ms, context, std::move(run));
  };
  PostedQueue& queue = posted_queue(app);
  {
    std::lock_guard<std::mutex> lock(queue.mutex);
    queue.steps.push_back(std::move(arm));
  }
  if (!queue.wake_pending.exchange(true)) {
    QMetaObject::invokeMethod(queue.wake, "start", Qt::QueuedConnection);
  }
  return job;
}

void cancel_ui_job(const UiJobHandle& handle) {
  if (handle) handle->cancelled.store(true);
}

bool run_in_background(std::function<void()> fn) {
  try {
    std::thread([fn = std::move(fn)]() {
      try {
        fn();
      } catch (...) {
        report_exception(std::current_exception());
      }
    }).detach();
    return true;
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "could not start a worker thread: %s\n", e.what());
    return false;
  }
}

}  // namespace ui_thread
