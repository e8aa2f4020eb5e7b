#pragma once
// The version check of the start-up, on a worker so that a server that does not answer holds
// the window back by a short wait only. A notice that arrives within the wait is shown before the
// window is built; one that arrives later is shown over the window as soon as it comes. Either
// way the notice is shown at most once (the version module's warned set decides).
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "crm/app_update.h"

class QWidget;

namespace startup {

// How long the start waits for the version answer before it builds the window anyway.
inline constexpr std::chrono::milliseconds VERSION_CHECK_WAIT{1000};

class StartupVersionCheck {
 public:
  // Runs the check; it calls the notice function it is given when a notice is due.
  using Check = std::function<void(const app_update::NoticeFn&)>;
  // Shows a notice: over a window, or with a hidden owner when `over` is null (no window yet).
  // Always called on the UI thread.
  using Show = std::function<void(QWidget* over, const std::string& title, const std::string& text)>;

  StartupVersionCheck(Check check, Show show);

  // Waits until the check is done or `wait` has passed; a notice that came in time is shown now,
  // on the calling (UI) thread, before this returns.
  void wait_then_show(std::chrono::milliseconds wait);
  // The window is built: a notice from here on is shown over it, on the UI thread.
  void attach_window(QWidget* window);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace startup
