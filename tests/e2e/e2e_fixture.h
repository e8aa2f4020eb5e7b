#pragma once
// End-to-end fixture: the real crm-standin executable on a loopback port (one per test suite), and
// an in-process CustomerChatApp (offscreen) with scripted dialogs pointed at it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ui/customer_chat.h"
#include "core/config.h"
#include "core/json_util.h"
#include "support/scripted_dialogs.h"
#include "voice/fake_audio_device.h"
#include "ui/window_test_util.h"

namespace e2e {

struct Reply {
  int status = 0;  // 0: no answer
  std::string body;
  Json data;  // the body decoded, null when it is not JSON
};

// One stand-in process. stop() and start(port) bring the same address down and back: while it is
// down the address stays reserved to this test (connections to it are refused), so that no other
// program on the machine can take the freed port before the stand-in comes back on it.
class Standin {
 public:
  ~Standin();
  // Starts on `port` (0: a free one) and returns once the stand-in answers there. False on failure.
  bool start(int port = 0, const QStringList& extra_args = {});
  void stop();
  bool running() const { return process_ && process_->state() == QProcess::Running; }
  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  Reply get(const std::string& path) const;
  Reply post(const std::string& path, const Json& body) const;

  // POST /_standin/reset plus quick expert and ring delays.
  void reset() const;
  // POST /_standin/force with the given rule.
  void force(const Json& rule) const;
  // The request log, optionally only one path.
  std::vector<Json> requests(const std::string& path = {}) const;
  std::size_t count(const std::string& endpoint) const;  // "send" → /api/customer-desktop/send
  Json conversation() const;

 private:
  bool launch(int port, const QStringList& extra_args);
  bool answers() const;  // the stand-in's own help page comes back from the port

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<QProcess> process_;
  void reserve_port();  // binds reserved_ to port_ (no listen), unless it is bound already
  void release_port();

  // A socket bound to the address while the stand-in is down, never listening (-1: none).
  int reserved_ = -1;
  int port_ = 0;
};

inline std::string api(const std::string& endpoint) { return "/api/customer-desktop/" + endpoint; }

class E2eTest : public ::testing::Test {
 public:
  static constexpr int WAIT_MS = 15000;

  static void SetUpTestSuite();
  static void TearDownTestSuite();
  static Standin& server() { return *server_; }

 protected:
  void SetUp() override;
  void TearDown() override;

  // Settings for the window under test; SetUp applies them. Subclasses may change them first.
  virtual config::Settings test_settings() const;
  // Builds the window with a fresh client from the current settings (a restart of the program).
  void make_app(bool restore_saved_login = false);

  // Types the identifier and presses "Start Support"; true once the chat screen shows.
  bool sign_in(const std::string& identifier = "VS-1001");
  // The same press for a sign-in that is meant to fail: returns the status line once it has
  // settled, with the chat screen still hidden.
  std::string failed_sign_in(const std::string& identifier = "VS-1001");
  bool on_chat_screen() const;

  // The chat list as the customer sees it.
  std::vector<DrawnRow> rows() const;
  // Rows whose text contains `part`.
  int count_rows(const std::string& part) const;
  bool wait_row(const std::string& part, int wait_ms = WAIT_MS);
  // Waits until a dialog of that kind and title has been shown `n` times in all.
  bool wait_dialog(const std::string& kind, const std::string& title, std::size_t n = 1);
  std::size_t count_dialogs(const std::string& kind, const std::string& title) const;
  bool wait_idle();
  // Lets posted steps and a few poll ticks run (used before "nothing more happened" checks).
  void settle(int ticks = 3);
  // Types text in the composer and presses Send.
  void type_and_send(const std::string& text);

  std::unique_ptr<TempAppData> appdata;
  std::shared_ptr<ScriptedDialogs> dialogs;
  std::shared_ptr<RecordingUrlOpener> opener;
  // The calls' microphone and speaker: a fake device, so a test can see them opened and closed.
  std::shared_ptr<FakeAudioDevice> audio;
  std::shared_ptr<crm::CustomerCrmClient> client;
  std::unique_ptr<CustomerChatApp> app;

 private:
  static Standin* server_;
};

}  // namespace e2e
