// The client side of the bad-network run: the real window (offscreen) driven as a customer would,
// against a stand-in across a delaying, lossy link that is cut now and then. It types and sends
// numbered questions, sends files through the picker, holds an in-app call when asked, watches the
// mode line, what waits in the outbox, the UI thread's stalls and its own memory, and at the end
// writes what the window shows to a JSON file for the checker.
#include <malloc.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include "session/outbox.h"
#include "ui/composer/composer_tray.h"
#include "ui/customer_chat.h"
#include "ui/calls/call_window.h"
#include "voice/voice_note_recorder.h"
#include "core/config.h"
#include "crm/http.h"
#include "core/json_util.h"
#include "core/platform.h"
#include "support/scripted_dialogs.h"
#include "netem/stall_probe.h"
#include "ui/window_test_util.h"
#include "voice/fake_audio_device.h"

namespace {

// Seconds since the epoch, with fractions. The timestamps in the result and most of the driver's
// deadlines come from this one clock, so they can be compared with each other directly.
double wall_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Resident memory of this process in KiB, or -1 when the status file cannot be read or has no such
// entry.
long rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string key;
  // Reads the first word of a line and, unless it is the wanted key, drops the rest, so that a
  // value further along is never taken for a key. For "VmRSS:   51200 kB" the key matches and the
  // next number read is 51200.
  while (in >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      in >> kib;
      return kib;
    }
    std::string rest;
    std::getline(in, rest);
  }
  return -1;
}

// Resident memory by kind of mapping: the main heap, other anonymous memory (worker arenas and
// thread stacks), files (libraries, fonts) and the rest.
Json rss_by_kind() {
  std::ifstream in("/proc/self/smaps");
  std::string line, kind = "other";
  long heap = 0, anon = 0, files = 0, other = 0;
  while (std::getline(in, line)) {
    // A mapping's header looks like "7f10a000-7f10c000 r-xp 00000000 08:01 123 /usr/lib/x.so": it
    // starts with a hex digit, and its first colon, in the device number, comes after the first
    // space. A field such as "AnonHugePages: 0 kB" also starts with a hex digit, but its colon
    // comes before the space. The kind found here holds for the field lines up to the next header.
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') != std::string::npos &&
        line.find(':') > line.find(' ')) {
      const auto path_at = line.find('/');
      // The order matters: a path is tested before a bracket, so a file with '[' in its name still
      // counts as a file. Names such as [stack] or [vdso] go to "other", and a mapping with no
      // name at all is anonymous.
      kind = line.find("[heap]") != std::string::npos ? "heap"
             : path_at != std::string::npos           ? "files"
             : line.find('[') != std::string::npos    ? "other"
                                                      : "anon";
      continue;
    }
    // Matches only at the start of the line, so fields that merely contain the word are not added.
    // atol() skips the blanks and stops at the unit: "Rss:   132 kB" adds 132 to the current kind.
    if (line.rfind("Rss:", 0) == 0) {
      const long kib = std::atol(line.c_str() + 4);
      (kind == "heap" ? heap : kind == "anon" ? anon : kind == "files" ? files : other) += kib;
    }
  }
  return {{"heap_kib", heap}, {"anon_kib", anon}, {"files_kib", files}, {"other_kib", other}};
}

QString entry_text(CustomerChatApp* app) { return app->msg_entry->text(); }

// main() fills every field from the command line, whose parser has its own copies of these
// defaults; a default changed only here has no effect on a run. Times are in seconds.
struct Options {
  std::string base_url;
  int messages = 50;
  int uploads = 2;
  double duration_s = 120;  // the busy part; messages and uploads are spread over it
  double settle_s = 60;     // then a good link, before the final state is read
  double call_at_s = -1;    // when to start an in-app call; < 0: none
  double call_s = 60;
  std::string files_dir;
  std::string out;
};

// Runs entirely on the UI thread from two timers: a 10 ms beat that measures stalls and a 100 ms
// step that plays the customer. Each step looks at the window's present state, does what is due
// and returns, so the window's own events run between steps and the members need no lock. The
// window must outlive this object, which holds it by plain pointer.
class Driver : public QObject {
 public:
  Driver(Options o, CustomerChatApp* app, std::shared_ptr<ScriptedDialogs> dialogs, std::shared_ptr<FakeAudioDevice> audio)
      : o_(std::move(o)), app_(app), dialogs_(std::move(dialogs)), audio_(std::move(audio)) {}

  // Called once, from inside the event loop. The memory baseline is taken before the probe and the
  // timers start; the sign-in is only pressed here, and on_tick() then waits for the chat screen.
  void start() {
    started_ = wall_seconds();
    rss_start_ = rss_kib();
    stall_probe::start(30);
    connect(&stall_timer_, &QTimer::timeout, this, [this] { on_stall_tick(); });
    // A precise timer keeps the slack of the timer itself out of the measured gap, which should
    // show only how long the UI thread was busy.
    stall_timer_.setTimerType(Qt::PreciseTimer);
    stall_timer_.start(10);
    connect(&tick_, &QTimer::timeout, this, [this] { on_tick(); });
    tick_.start(100);
    app_->login_entry->setText(QStringLiteral("VS-1001"));
    QTest::mouseClick(app_->_start_btn, Qt::LeftButton);
  }

 private:
  bool on_chat() const { return app_->_screens->currentWidget() == app_->chat_frame; }
  // Meaningful only once chat_since_ is set; on_tick() sets it before the first use.
  double elapsed() const { return wall_seconds() - chat_since_; }

  void on_stall_tick() {
    // The timer's own 10 ms is not a stall.
    stall_probe::Stall stall;
    bool reported = false;
    const double gap_ms = stall_probe::beat(60, &stall, &reported) - 10.0;
    // The maximum follows each beat, reported or not, so it can be above zero while the list of
    // stalls is empty. A gap of 75 ms counts as 65.
    if (gap_ms > max_stall_ms_) max_stall_ms_ = gap_ms;
    if (reported) {
      stall.ms -= 10.0;
      // The two lists grow together: finish() pairs a stall with its time by index.
      stalls_.push_back(std::move(stall));
      stalls_at_.push_back(wall_seconds());
    }
  }

  // Called on each step but samples at most once in 5 seconds, the first time at once because the
  // deadline starts at 0. Row and image counts are stored beside the memory, so growth can be set
  // against what the window holds.
  void sample_memory() {
    const double now = wall_seconds();
    if (now < next_memory_at_) return;
    next_memory_at_ = now + 5;
    memory_.push_back({{"at", now}, {"rss_kib", rss_kib()}, {"rows", app_->messages_box->rows().size()},
                       {"images", app_->_image_refs.size()}});
  }

  void on_tick() {
    const QString mode = app_->mode_label ? app_->mode_label->text() : QString();
    // Only changes are recorded, and this runs before the screen check, so modes shown during the
    // sign-in are kept too. An empty label at the start equals the initial value and adds nothing.
    if (mode != last_mode_) {
      last_mode_ = mode;
      modes_.push_back({{"at", wall_seconds()}, {"text", mode.toStdString()}});
    }
    // Nothing below runs while another screen is shown. The 120 seconds count from start(), not
    // from the chat's first appearance.
    if (!on_chat()) {
      if (wall_seconds() - started_ > 120) finish("the sign-in never reached the chat screen");
      return;
    }
    // Zero marks the first step on the chat screen. The block must run once only: a second pass
    // would connect the outbox signals again and record each item twice, and would reset the
    // baselines that the end is compared with.
    if (chat_since_ == 0) {
      chat_since_ = wall_seconds();
      // What waits for the link, as the window's outbox tells it.
      Outbox* outbox = app_->_outbox();
      // The signal carries just an id, so the text is looked up at once and copied; an id the
      // outbox no longer knows is not recorded.
      connect(outbox, &Outbox::item_queued, this, [this, outbox](const QString& id) {
        if (const OutboxItem* item = outbox->find(id.toStdString()))
          queued_.push_back({{"at", wall_seconds()}, {"text", item->text}});
      });
      connect(outbox, &Outbox::item_delivered, this, [this, outbox](const QString& id) {
        if (const OutboxItem* item = outbox->find(id.toStdString()))
          delivered_.push_back({{"at", wall_seconds()}, {"text", item->text}});
      });
      rss_chat_ = rss_kib();
      heap_chat_ = mallinfo2();
      rss_kinds_chat_ = rss_by_kind();
    }
    sample_memory();
    const double t = elapsed();
    // With the default 120 and 60 seconds, questions and uploads start only before second 120 of
    // the chat, and the run finishes on the first step after second 180.
    if (t < o_.duration_s) {
      send_next(t);
      upload_next(t);
      call_step(t);
    } else {
      // Still needed after the busy part, to close a call that runs past its end; the time test in
      // call_step() keeps a new one from being started here.
      call_step(t);
      // The good link: a question the window put back (a refusal) is sent again, as the customer
      // would; what waited in the outbox goes by itself.
      resend_if_put_back();
      if (t > o_.duration_s + o_.settle_s) finish({});
    }
  }

  void send_next(double t) {
    // No question is typed while a voice note is being recorded or encoded, so the note is sent by
    // itself by record_voice_note().
    if (app_->_send_in_progress() || voice_phase_ == VoicePhase::Recording || voice_phase_ == VoicePhase::Encoding) return;
    // Text or a file still there means an earlier send was put back. It is sent again before a new
    // number is typed, since setText() would overwrite it.
    if (!entry_text(app_).trimmed().isEmpty() || !app_->_tray->empty()) {
      resend_if_put_back();
      return;
    }
    if (sent_ >= o_.messages || t < next_send_at_) return;
    // Counted before the press, so a number is used once even if the send is refused: the same
    // text then goes out again through resend_if_put_back(). The first tag is "netem-c-0001".
    ++sent_;
    char tag[32];
    std::snprintf(tag, sizeof tag, "netem-c-%04d", sent_);
    typed_.push_back(tag);
    typed_at_.push_back(wall_seconds());
    app_->msg_entry->setText(QString::fromLatin1(tag) + QStringLiteral(" what is the VAT rate?"));
    QTest::mouseClick(app_->send_btn, Qt::LeftButton);
    // Spreads the questions over nine tenths of the busy part: 120 s and 50 questions give 2.16 s
    // between them, so the last is typed at about 106 s at the earliest.
    next_send_at_ = t + o_.duration_s * 0.9 / std::max(1, o_.messages);
  }

  // Presses Send on whatever is in the entry or the tray, at most once in 3 seconds. Both
  // send_next() and the settling part call it, and they share the one deadline.
  void resend_if_put_back() {
    if (app_->_send_in_progress() || (entry_text(app_).trimmed().isEmpty() && app_->_tray->empty())) return;
    const double now = wall_seconds();
    if (now < next_resend_at_) return;
    next_resend_at_ = now + 3;
    ++resends_;
    QTest::mouseClick(app_->send_btn, Qt::LeftButton);
  }

  // The last upload is a voice note recorded in the window: a press on the voice button, two
  // seconds of the fake microphone, a second press; the encoded note then waits in the tray.
  bool record_voice_note() {
    // A return of true tells upload_next() that the note has taken this step and no other upload
    // may begin. The phases advance only through that caller, so only during the busy part.
    if (voice_phase_ == VoicePhase::Recording) {
      if (wall_seconds() < voice_stop_at_) return true;
      QTest::mouseClick(app_->_voice_btn, Qt::LeftButton);
      voice_phase_ = VoicePhase::Encoding;
      return true;
    }
    if (voice_phase_ == VoicePhase::Encoding) {
      // The recorder may still be running just after the second press; after that, an empty tray
      // means the note is not ready, and it is waited for until 10 seconds past the planned stop.
      if (app_->_recorder && app_->_recorder->recording()) return true;
      if (app_->_tray->empty()) {
        if (wall_seconds() > voice_stop_at_ + 10) {
          voice_phase_ = VoicePhase::Done;  // the recording failed; check.py sees the missing upload
        }
        return true;
      }
      // The window chooses the note's file name, so it is read from the tray while the item is
      // there, before Send is pressed.
      uploads_.push_back(QFileInfo(app_->_tray->items().back().path).fileName().toStdString());
      voice_phase_ = VoicePhase::Done;
      QTest::mouseClick(app_->send_btn, Qt::LeftButton);
      return true;
    }
    return false;
  }

  void upload_next(double t) {
    if (record_voice_note()) return;
    if (uploaded_ >= o_.uploads || app_->_send_in_progress() || !entry_text(app_).trimmed().isEmpty() ||
        !app_->_tray->empty())
      return;
    // Each upload is due in the middle of its equal share of the busy part: 2 uploads in 120 s
    // come at 30 s and 90 s.
    const double at = o_.duration_s * (uploaded_ + 0.5) / std::max(1, o_.uploads);
    if (t < at) return;
    ++uploaded_;
    // With a single upload, or while a call window is open, the last one is a picture like the
    // others.
    if (uploaded_ == o_.uploads && o_.uploads > 1 && !app_->_call_window) {
      voice_phase_ = VoicePhase::Recording;
      voice_stop_at_ = wall_seconds() + 2;
      QTest::mouseClick(app_->_voice_btn, Qt::LeftButton);
      return;
    }
    // The files folder must hold pictures under these names, "netem-u-01.png" being the first.
    char name[64];
    std::snprintf(name, sizeof name, "netem-u-%02d.png", uploaded_);
    const std::filesystem::path file = std::filesystem::path(o_.files_dir) / name;
    uploads_.push_back(name);
    // The answer is queued before the press, because the picker asks for it while the click is
    // still being handled.
    dialogs_->file_answers.push_back(file.string());
    QTest::mouseClick(app_->_image_btn, Qt::LeftButton);
    // The picked file waits in the tray until the customer presses Send.
    if (!app_->_tray->empty()) QTest::mouseClick(app_->send_btn, Qt::LeftButton);
  }

  void call_step(double t) {
    if (o_.call_at_s < 0) return;
    const double now = wall_seconds();
    // The call's length counts from the step that first sees its window, not from the press. The
    // flag is never cleared, so there is at most one call in a run.
    if (!call_opened_ && app_->_call_window) {
      call_opened_ = true;
      call_opened_at_ = now;
    }
    if (!call_opened_ && t >= o_.call_at_s && t < o_.duration_s && !app_->_calls().call_starting()) {
      // The customer picks the first expert in the menu, then rings them; a request that a cut
      // turned down (its warning shown) is tried again a little later, as the customer would.
      if (app_->exec_menu->count() < 2) return;
      // setCurrentIndex() does not emit textActivated, which Qt sends only for a user's choice, so
      // it is emitted by hand. The press is left to a later step.
      if (app_->exec_menu->currentIndex() < 1) {
        app_->exec_menu->setCurrentIndex(1);
        emit app_->exec_menu->textActivated(app_->exec_menu->itemText(1));
        return;
      }
      if (call_started_ && now < call_pressed_at_ + 5) return;
      call_started_ = true;
      call_pressed_at_ = now;
      ++call_presses_;
      QTest::mouseClick(app_->app_call_exec_btn, Qt::LeftButton);
    }
    if (call_opened_ && !call_ended_ && now - call_opened_at_ > o_.call_s) {
      // Set even if the window has already gone by itself, so closing is tried once only.
      call_ended_ = true;
      if (app_->_call_window) app_->_call_window->close();
    }
  }

  // Ends the run and writes the result, also after a failed sign-in; then chat_since and the chat
  // baselines keep their initial values. An empty error gives exit code 0, anything else 1.
  void finish(const std::string& error) {
    // The timers and the probe stop first, so that the slow work below is neither measured as a
    // stall nor interrupted by another step.
    tick_.stop();
    stall_timer_.stop();
    stall_probe::stop();
    stall_probe::symbolise(stalls_);
    Json stalls = Json::array();
    for (std::size_t i = 0; i < stalls_.size(); ++i) {
      stalls.push_back({{"at", stalls_at_[i]}, {"ms", stalls_[i].ms}, {"cpu_ms", stalls_[i].cpu_ms},
                        {"stacks", stalls_[i].stacks}});
    }
    // These readings come before the trim and before the rows and dialogs are copied, so they
    // describe the client rather than this report.
    const long rss_end = rss_kib();
    const Json rss_kinds_end = rss_by_kind();
    const struct mallinfo2 heap = mallinfo2();
    // Arena by arena (the UI thread's and each worker's), for telling live data from holes.
    if (FILE* f = std::fopen((o_.out + ".malloc.xml").c_str(), "w")) {
      malloc_info(0, f);
      std::fclose(f);
    }
    // Gives free heap pages back to the system. If the resident size falls from 180000 to 150000
    // KiB, about 30000 KiB was free memory the allocator held, not live data.
    malloc_trim(0);
    const long rss_trimmed = rss_kib();
    Json rows = Json::array();
    for (const DrawnRow& r : drawn_rows(app_->messages_box)) {
      rows.push_back({{"kind", r.kind}, {"label", r.label}, {"text", r.text}});
    }
    Json dialogs = Json::array();
    for (const ShownDialog& d : dialogs_->shown) {
      dialogs.push_back({{"kind", d.kind}, {"title", d.title}, {"text", d.text}});
    }
    Json out = {{"error", error},
                {"started", started_},
                {"chat_since", chat_since_},
                {"typed", typed_},
                {"typed_at", typed_at_},
                {"queued", queued_},
                {"delivered_from_queue", delivered_},
                {"queued_left", app_->_outbox()->queued().size()},
                {"uploads", uploads_},
                {"resends", resends_},
                {"entry_left", entry_text(app_).toStdString()},
                {"rows", rows},
                {"modes", modes_},
                {"dialogs", dialogs},
                {"max_stall_ms", max_stall_ms_},
                {"stalls", stalls},
                {"rss_start_kib", rss_start_},
                {"rss_chat_kib", rss_chat_},
                {"rss_end_kib", rss_end},
                {"rss_trimmed_kib", rss_trimmed},
                {"heap", {{"arena_kib", heap.arena / 1024}, {"mmap_kib", heap.hblkhd / 1024},
                          {"in_use_kib", heap.uordblks / 1024}, {"free_kib", heap.fordblks / 1024},
                          {"chat_in_use_kib", heap_chat_.uordblks / 1024},
                          {"chat_free_kib", heap_chat_.fordblks / 1024}}},
                {"memory", memory_},
                {"rss_kinds", {{"chat", rss_kinds_chat_}, {"end", rss_kinds_end}}},
                {"call_started", call_started_},
                {"call_opened", call_opened_},
                {"call_presses", call_presses_},
                {"microphone_blocks", audio_ ? Json(audio_->capture().blocks) : Json()}};
    // The temporary stream is closed at the end of this statement, so the file is written out
    // before the event loop is told to stop.
    std::ofstream(o_.out) << out.dump(2);
    std::fflush(nullptr);
    QCoreApplication::exit(error.empty() ? 0 : 1);
  }

  Options o_;
  CustomerChatApp* app_;
  std::shared_ptr<ScriptedDialogs> dialogs_;
  std::shared_ptr<FakeAudioDevice> audio_;
  QTimer tick_, stall_timer_;
  double max_stall_ms_ = 0;
  std::vector<stall_probe::Stall> stalls_;
  std::vector<double> stalls_at_;
  Json modes_ = Json::array(), memory_ = Json::array(), queued_ = Json::array(), delivered_ = Json::array();
  std::vector<double> typed_at_;
  double next_memory_at_ = 0;
  QString last_mode_;
  // next_send_at_ counts seconds since the chat appeared, as the step's t does; the others are
  // wall-clock times. Zero means not yet happened or due at once.
  double started_ = 0, chat_since_ = 0, next_send_at_ = 0, next_resend_at_ = 0, call_pressed_at_ = 0,
         call_opened_at_ = 0;
  long rss_start_ = 0, rss_chat_ = 0;
  struct mallinfo2 heap_chat_ {};
  Json rss_kinds_chat_;
  int sent_ = 0, uploaded_ = 0, resends_ = 0, call_presses_ = 0;
  // Moves only forward, from Idle to Done, so a run records at most one note.
  enum class VoicePhase { Idle, Recording, Encoding, Done };
  VoicePhase voice_phase_ = VoicePhase::Idle;
  double voice_stop_at_ = 0;
  // Latches: once true they stay true, which keeps call_step() from repeating a stage.
  bool call_started_ = false, call_opened_ = false, call_ended_ = false;
  std::vector<std::string> typed_, uploads_;
};

}  // namespace

// Returns 2 when a required option is missing, otherwise the code finish() passed to the event
// loop. The parser itself ends the process for --help or an unknown option.
int main(int argc, char** argv) {
  platform::tune_heap();  // as the client's own main() does
  QApplication qapp(argc, argv);
  QCommandLineParser p;
  p.addHelpOption();
  p.addOptions({{"base-url", "CRM base URL", "url"},
                {"messages", "customer messages", "n", "50"},
                {"uploads", "uploads", "n", "2"},
                {"duration", "busy seconds", "s", "120"},
                {"settle", "good-link seconds at the end", "s", "60"},
                {"call-at", "start an in-app call after s seconds (-1: none)", "s", "-1"},
                {"call-seconds", "length of the call", "s", "60"},
                {"files", "folder with the files to upload", "dir"},
                {"out", "result file", "file"}});
  p.process(qapp);
  Options o;
  o.base_url = p.value("base-url").toStdString();
  o.messages = p.value("messages").toInt();
  o.uploads = p.value("uploads").toInt();
  o.duration_s = p.value("duration").toDouble();
  o.settle_s = p.value("settle").toDouble();
  o.call_at_s = p.value("call-at").toDouble();
  o.call_s = p.value("call-seconds").toDouble();
  o.files_dir = p.value("files").toStdString();
  o.out = p.value("out").toStdString();
  if (o.base_url.empty() || o.out.empty()) {
    std::fprintf(stderr, "netem_driver: --base-url and --out are required\n");
    return 2;
  }

  http::global_init();
  config::Settings s;
  s.CRM_BASE_URL = o.base_url;
  s.CRM_TIMEOUT = 15;
  s.CRM_POLL_SECONDS = 1;
  config::set_settings(s);

  TempAppData appdata;
  auto dialogs = std::make_shared<ScriptedDialogs>();
  AppServices services;
  services.crm = std::make_shared<crm::CustomerCrmClient>(s.CRM_BASE_URL, s.CRM_TIMEOUT);
  services.dialogs = dialogs;
  services.opener = std::make_shared<RecordingUrlOpener>();
  // The window has to come up at the sign-in, where start() types the customer's number.
  services.restore_saved_login = false;
  // Nothing reads what was played; keeping it would count as the client's memory.
  FakeAudioDevice::Script script;
  script.max_recorded_blocks = 0;
  auto audio = std::make_shared<FakeAudioDevice>(script);
  // The window's calls and the driver share this one device, which is how finish() can report the
  // microphone blocks.
  services.call_options.audio_factory = FakeAudioDevice::factory_for(audio);
  CustomerChatApp app(services);
  app._set_dock_notifier(nullptr);
  app.show();

  Driver driver(o, &app, dialogs, audio);
  // Runs once the event loop is going, so the sign-in press and the timers find it at work. The
  // captured locals outlive exec().
  QTimer::singleShot(0, &driver, [&] { driver.start(); });
  const int rc = qapp.exec();
  std::fflush(nullptr);
  // Ends the process without running destructors or exit handlers, so tearing down the window
  // cannot change the result code. Nothing is flushed on this path, hence the flush just before.
  std::_Exit(rc);
}
