#pragma once
// Quiet re-sign-in. When the server stops accepting the session's token (a restart, an expiry, a
// revoked token), the session signs in again as its own account and carries on. One re-sign-in
// runs at a time; every request that met the 401 meanwhile waits for its outcome. The session
// ends instead when the server refuses, when it answers with another customer (a second window or
// a stale saved file must never switch accounts under the customer), or when the token a
// re-sign-in brought is turned down again within a minute (signing in again does not help then,
// and would only loop). A re-sign-in that cannot reach the server changes nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "crm/client.h"

class SessionRenewal : public QObject {
  Q_OBJECT

 public:
  enum class Result {
    Renewed,      // a new token is in the session (or already was): retry the request
    Ended,        // the customer must sign in again
    Unreachable,  // the re-sign-in got no answer: the request fails as a transport failure does
  };
  using Done = std::function<void(Result, const std::string& error)>;
  static constexpr std::int64_t AGAIN_WITHIN_MS = 60'000;
  static constexpr const char* SESSION_ENDED = "Your session has ended. Please sign in again.";

  // Listens for 401s on the client until detached or destroyed. user_id: the account this session
  // signed in as; without one, the identifier it was signed in with.
  SessionRenewal(std::shared_ptr<crm::CustomerCrmClient> client, std::optional<std::int64_t> user_id,
                 std::string identifier, QObject* parent = nullptr);
  ~SessionRenewal() override;

  // Run on the UI thread before the waiting requests hear the outcome.
  std::function<void()> on_renewed;
  std::function<void()> on_ended;
  // Milliseconds of a steady clock; tests replace it.
  std::function<std::int64_t()> clock;

  // A request sent with the token of `epoch` got 401. Starts a re-sign-in unless one is running
  // (then joins it) or the session has moved on since (then done hears at once). UI thread only.
  void renew(std::uint64_t epoch, Done done = {});
  bool running() const { return running_; }
  // Stops listening and drops every outcome still to come (the session has ended).
  void detach();

  // While one lives on a thread, the 401s of that thread's requests start no re-sign-in.
  class QuietScope {
   public:
    QuietScope();
    ~QuietScope();
    QuietScope(const QuietScope&) = delete;
    QuietScope& operator=(const QuietScope&) = delete;
  };

 private:
  void finished(Result result, const std::string& error);

  std::shared_ptr<crm::CustomerCrmClient> client_;
  std::optional<std::int64_t> user_id_;
  std::string identifier_;
  bool running_ = false;
  bool detached_ = false;
  bool ended_ = false;
  // When the last re-sign-in succeeded, and the epoch of the token it brought.
  std::optional<std::int64_t> renewed_at_;
  std::uint64_t renewed_epoch_ = 0;
  std::vector<Done> waiting_;
};
