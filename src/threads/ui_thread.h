#pragma once
// Handing work between the UI thread and detached workers.
#include <exception>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include <QObject>
#include <QPointer>

namespace ui_thread {

struct UiJob;
using UiJobHandle = std::shared_ptr<UiJob>;

// Runs fn on the UI thread after delay_ms (0: as soon as the UI thread is idle). Callable from any
// thread. The job is bound to owner: once owner is destroyed, the job is dropped. A null owner binds
// the job to the application. Pass a QPointer taken on the UI thread when calling from a worker.
UiJobHandle run_on_ui(QPointer<QObject> owner, int delay_ms, std::function<void()> fn);
// Cancels a job that has not run yet. Safe from any thread; a null or finished handle is ignored.
void cancel_ui_job(const UiJobHandle& handle);

// Starts a detached worker thread that runs fn once. An exception escaping fn is written to stderr
// and ends that thread only. Returns false when no thread could be started.
bool run_in_background(std::function<void()> fn);

// Runs fn; an exception escaping it ends fn only, and its text goes to stderr. Every UI callback
// (posted jobs, widget handlers, timers) goes through this.
void guard(const std::function<void()>& fn) noexcept;

namespace detail {
// Calls fn with the longest leading run of args it accepts: Qt hands a connected functor every
// signal argument (even QPrivateSignal), while a handler usually wants fewer.
template <class F, class Tuple, std::size_t... I>
void call_prefix(F& fn, Tuple& args, std::index_sequence<I...>) {
  if constexpr (std::is_invocable_v<F&, std::tuple_element_t<I, Tuple>...>) {
    fn(std::get<I>(args)...);
  } else if constexpr (sizeof...(I) > 0) {
    call_prefix(fn, args, std::make_index_sequence<sizeof...(I) - 1>{});
  } else {
    static_assert(sizeof...(I) > 0, "handler cannot be called with the signal's arguments");
  }
}
}  // namespace detail

// Wraps a handler so that it runs under guard(); for QObject::connect.
template <class F>
auto guarded(F fn) {
  return [fn = std::move(fn)](auto&&... args) mutable {
    guard([&] {
      auto tuple = std::forward_as_tuple(args...);
      detail::call_prefix(fn, tuple, std::make_index_sequence<sizeof...(args)>{});
    });
  };
}

// Writes the text of the current exception (or of e) to stderr.
void report_exception(std::exception_ptr e) noexcept;

}  // namespace ui_thread
