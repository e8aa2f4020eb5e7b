#pragma once
// Quiet re-sign-in. When the server stops accepting the session's token (a restart, an expiry, a
// revoked token), the window signs in again from the saved sign-in, the same request a restore
// makes, and carries on. One re-sign-in runs at a time; every request that met the 401 meanwhile
// waits for its outcome. A re-sign-in that the server refuses ends the session; one that cannot
// reach the server changes nothing, and the next 401 tries again.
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
    Ended,        // the server refused: the customer must sign in again
    Unreachable,  // the re-sign-in got no answer: the request fails as a transport failure does
  };
  using Done = std::function<void(Result, const std::string& error)>;

  // Listens for 401s on the client for as long as this object lives.
  explicit SessionRenewal(std::shared_ptr<crm::CustomerCrmClient> client, QObject* parent = nullptr);
  ~SessionRenewal() override;

  // The window's parts: run on the UI thread before the waiting requests hear the outcome.
  std::function<void()> on_renewed;
  std::function<void()> on_ended;

  // A request sent with the token of `epoch` got 401. Starts a re-sign-in unless one is running
  // (then joins it) or the session has moved on since (then done hears at once). UI thread only.
  void renew(std::uint64_t epoch, Done done = {});
  bool running() const { return running_; }

 private:
  void finished(Result result, const std::string& error);

  std::shared_ptr<crm::CustomerCrmClient> client_;
  bool running_ = false;
  // The epoch whose re-sign-in was refused: its late 401s must not start another one.
  std::optional<std::uint64_t> ended_epoch_;
  // The epoch a re-sign-in produced, and the client's accepted calls at that moment: a 401 for
  // that very token before any call has gone through means signing in again does not help.
  std::optional<std::uint64_t> renewed_epoch_;
  std::uint64_t accepted_at_renewal_ = 0;
  std::vector<Done> waiting_;
};
