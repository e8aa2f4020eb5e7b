// The hand-off between workers and the UI thread: owner binding, cancelling, cross-thread posts,
// and exceptions that must end only their own callback.
#include <atomic>
#include <cstdio>
#include <string>
#include <memory>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <unistd.h>

#include "threads/ui_thread.h"

using ui_thread::cancel_ui_job;
using ui_thread::run_in_background;
using ui_thread::run_on_ui;

namespace {

// Captures what the process writes to stderr (also from other threads) into a temporary file.
class StderrCapture {
 public:
  // Swaps descriptor 2 itself, so output from any thread is caught however it is written. The
  // flush first sends text still in the buffer to the old target, and the duplicate lets the
  // destructor put that target back.
  StderrCapture() : file_(std::tmpfile()) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    ::dup2(::fileno(file_), 2);
  }
  ~StderrCapture() {
    // Flushed before the descriptor is restored, or buffered text would land in the real stderr.
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    // Closing a `tmpfile` also deletes it.
    std::fclose(file_);
  }
  std::string text() {
    std::fflush(stderr);
    std::string out;
    // Each call reads from the start. The file and descriptor 2 share one position, so reading on
    // to the end also leaves later output to be added after what is already there.
    std::rewind(file_);
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    return out;
  }
  bool wait_for(const std::string& needle) {
    return QTest::qWaitFor([&] { return text().find(needle) != std::string::npos; }, 5000);
  }

 private:
  std::FILE* file_;
  int saved_;
};

}  // namespace

TEST(RunOnUi, RunsOnTheUiThreadWhenPostedFromAWorker) {
  std::atomic<bool> ran{false};
  Qt::HANDLE ran_on = nullptr;
  QObject owner;
  // Made on the UI thread and handed to the worker, so the worker never holds a bare pointer to an
  // object that may go away.
  QPointer<QObject> guard(&owner);
  std::thread worker([&] {
    run_on_ui(guard, 0, [&] {
      ran_on = QThread::currentThreadId();
      ran = true;
    });
  });
  // The UI thread is blocked here, so the job can only be queued; it runs once `qWaitFor`
  // processes events.
  worker.join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, 5000));
  EXPECT_EQ(ran_on, QCoreApplication::instance()->thread()->currentThreadId());
}

TEST(RunOnUi, DelayedJobWaitsAtLeastItsDelay) {
  QElapsedTimer clock;
  clock.start();
  qint64 ran_after = -1;
  run_on_ui(nullptr, 60, [&] { ran_after = clock.elapsed(); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return ran_after >= 0; }, 5000));
  // The limit is 5 ms under the requested 60, which leaves room for a timer that fires slightly
  // early.
  EXPECT_GE(ran_after, 55);
}

TEST(RunOnUi, JobIsDroppedWhenItsOwnerIsDestroyedFirst) {
  int ran = 0;
  {
    // The owner dies at the end of this block, before any event is processed, so both the
    // immediate and the delayed job are still waiting at that point.
    auto owner = std::make_unique<QObject>();
    run_on_ui(owner.get(), 0, [&] { ++ran; });
    run_on_ui(owner.get(), 20, [&] { ++ran; });
  }
  int control = 0;
  // Due after the 20 ms job, so once it has run, a job that was wrongly kept would have run too.
  // The tests below use a later control job in the same way.
  run_on_ui(nullptr, 40, [&] { ++control; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return control == 1; }, 5000));
  EXPECT_EQ(ran, 0);
}

TEST(RunOnUi, OwnerDestroyedWhileWorkerPostsDropsTheJob) {
  auto owner = std::make_unique<QObject>();
  QPointer<QObject> guard(owner.get());
  std::atomic<bool> posted{false};
  int ran = 0;
  std::thread worker([&] {
    run_on_ui(guard, 0, [&] { ++ran; });
    posted = true;
  });
  worker.join();
  owner.reset();  // destroyed before the UI thread gets to the posted job
  int control = 0;
  run_on_ui(nullptr, 10, [&] { ++control; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return control == 1; }, 5000));
  EXPECT_TRUE(posted);
  EXPECT_EQ(ran, 0);
}

TEST(RunOnUi, CancelledJobNeverRunsAndCancelIsSafeAfterwards) {
  int ran = 0;
  // The returned handle is what `cancel_ui_job` takes; dropping it, as other calls here do, does
  // not cancel the job.
  auto pending = run_on_ui(nullptr, 20, [&] { ++ran; });
  cancel_ui_job(pending);
  int other = 0;
  auto done = run_on_ui(nullptr, 0, [&] { ++other; });
  int control = 0;
  run_on_ui(nullptr, 60, [&] { ++control; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return control == 1; }, 5000));
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(other, 1);
  cancel_ui_job(done);     // already ran: nothing happens
  cancel_ui_job(nullptr);  // a null handle is ignored
}

TEST(RunOnUi, CancelFromAWorkerStopsADelayedJob) {
  int ran = 0;
  auto job = run_on_ui(nullptr, 50, [&] { ++ran; });
  // The handle is captured by value, and joining at once ensures the cancel is finished before the
  // event loop can reach the job.
  std::thread([job] { cancel_ui_job(job); }).join();
  int control = 0;
  run_on_ui(nullptr, 100, [&] { ++control; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return control == 1; }, 5000));
  EXPECT_EQ(ran, 0);
}

TEST(RunOnUi, ExceptionEndsOnlyThatJobAndReachesStderr) {
  StderrCapture err;
  int after = 0;
  // Queued before the counting job, so that one running shows the event loop outlived the
  // exception.
  run_on_ui(nullptr, 0, [] { throw std::runtime_error("render step failed"); });
  run_on_ui(nullptr, 0, [&] { ++after; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return after == 1; }, 5000));
  EXPECT_TRUE(err.wait_for("render step failed"));
}

TEST(RunInBackground, ExceptionEndsOnlyTheWorker) {
  StderrCapture err;
  std::atomic<bool> second{false};
  // The return value says only that the worker was started, so it is true even though its function
  // throws. An exception leaving a thread's function would end the whole process.
  EXPECT_TRUE(run_in_background([] { throw std::runtime_error("worker failed"); }));
  EXPECT_TRUE(run_in_background([&] { second = true; }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.load(); }, 5000));
  // The message is written by another thread at a time not known here, so it is waited for instead
  // of read once.
  EXPECT_TRUE(err.wait_for("worker failed"));
}

TEST(Guarded, WidgetHandlerExceptionIsContained) {
  StderrCapture err;
  QObject sender;
  int calls = 0;
  QObject::connect(&sender, &QObject::objectNameChanged, &sender,
                   ui_thread::guarded([&](const QString&) {
                     ++calls;
                     throw std::logic_error("handler failed");
                   }));
  // The handler runs inside this call, as both ends live on the same thread. The signal is sent
  // only when the name changes, hence two different names; the second call shows that the
  // connection survived the first exception.
  sender.setObjectName("a");
  sender.setObjectName("b");
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(err.wait_for("handler failed"));
}
