/*
 * Runs the version check on a background task and brings its notice to the UI thread through a
 * mutex-guarded state that both sides share. The constructor starts the worker, wait_then_show
 * gives it a bounded time to answer, and attach_window opens the direct route to the finished
 * window. Until then a notice is parked in the state; afterwards the worker posts it to the window
 * itself.
 */
#include "ui/startup_notice.h"

#include <QPointer>
#include <QWidget>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "threads/ui_thread.h"

namespace startup {

// Held by shared_ptr from the worker too, so a check that outlasts the StartupVersionCheck object
// still has valid state.
struct StartupVersionCheck::State {
  enum class Phase { Waiting, Building, Attached };
  struct Notice {
    std::string title, text;
  };

  std::mutex mutex;
  std::condition_variable changed;
  Phase phase = Phase::Waiting;
  bool done = false;
  // One slot: a second notice before pickup replaces the first.
  std::optional<Notice> notice;  // came while the start waits, or while the window is built
  QPointer<QObject> window;  // taken on the UI thread; workers only copy it
  Show show;
};

namespace {

void show_over(const std::shared_ptr<StartupVersionCheck::State>& state, const QPointer<QObject>& window,
               std::string title, std::string text) {
  // Bound to the window: a window closed meanwhile drops the notice with it.
  ui_thread::run_on_ui(window, 0, [state, window, title = std::move(title), text = std::move(text)] {
    auto* over = qobject_cast<QWidget*>(window.data());
    if (over && state->show) state->show(over, title, text);
  });
}

}  // namespace

StartupVersionCheck::StartupVersionCheck(Check check, Show show) : state_(std::make_shared<State>()) {
  state_->show = std::move(show);
  auto state = state_;
  const bool started = ui_thread::run_in_background([state, check = std::move(check)] {
    const app_update::NoticeFn notice = [state](const std::string& title, const std::string& text) {
      std::unique_lock lock(state->mutex);
      if (state->phase == State::Phase::Attached) {
        // Copied under the lock, which is released before the hand-off to the UI thread.
        QPointer<QObject> window = state->window;
        lock.unlock();
        show_over(state, window, title, text);
        return;
      }
      state->notice = State::Notice{title, text};
      state->changed.notify_all();
    };
    try {
      if (check) check(notice);
    } catch (...) {
      // A failed check is silent, as every version check is.
    }
    // Reached after a throw as well, so a failed check ends the wait early.
    std::lock_guard lock(state->mutex);
    state->done = true;
    state->changed.notify_all();
  });
  // With no worker to set done, wait_then_show would otherwise sit out its full wait.
  if (!started) state_->done = true;
}

void StartupVersionCheck::wait_then_show(std::chrono::milliseconds wait) {
  std::optional<State::Notice> notice;
  {
    std::unique_lock lock(state_->mutex);
    // The predicate also covers an answer that came before the wait began: with a 1000 ms limit
    // and a notice after 300 ms, the wait ends at about 300 ms.
    state_->changed.wait_for(lock, wait, [&] { return state_->done || state_->notice.has_value(); });
    notice = std::exchange(state_->notice, std::nullopt);
    state_->phase = State::Phase::Building;
  }
  // Called after the lock is released, so a dialog that stays open does not block the worker on
  // the mutex.
  if (notice && state_->show) state_->show(nullptr, notice->title, notice->text);
}

void StartupVersionCheck::attach_window(QWidget* window) {
  std::optional<State::Notice> late;
  {
    // Phase and slot change under one lock: a notice is either parked already and taken here, or
    // its worker sees Attached and posts it. None falls in between.
    std::lock_guard lock(state_->mutex);
    state_->window = window;
    state_->phase = State::Phase::Attached;
    late = std::exchange(state_->notice, std::nullopt);
  }
  if (late) show_over(state_, state_->window, late->title, late->text);
}

}  // namespace startup
