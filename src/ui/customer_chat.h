#pragma once
// CustomerChatApp: the program's one main window, with the sign-in screen and the chat screen.
// Its handlers live in files grouped by flow: customer_chat.cpp (construction), chat_signin.cpp,
// chat_sync.cpp, chat_composer.cpp, chat_experts.cpp and chat_calls.cpp; session_binding.cpp
// connects the session's controllers (poll loop, expert desk, call desk) to the views.
//
// Every member is public: tests drive the handlers and inspect the widgets directly.
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include "core/json_util.h"
#include "core/user_prefs.h"
#include "crm/client.h"
#include "session/support_session.h"
#include "threads/ui_thread.h"
#include "ui/chat/transcript_export.h"
#include "ui/composer/composer_tray.h"
#include "ui/composer/message_entry.h"
#include "ui/dialogs.h"
#include "ui/dock/chat_dock.h"
#include "ui/flow_layout.h"
#include "ui/media/chat_image_refs.h"
#include "voice/call_session.h"

class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class NetworkWatch;
class QProgressBar;
class QPushButton;
class QuotaBanner;
class QueuedSends;
class QScrollArea;
class QSpacerItem;
class QStackedWidget;
class QVBoxLayout;
class InAppCallWindow;
class ComposerTray;
class Notifier;
class NotifierEffects;
class VoiceNoteRecorder;
namespace user_prefs {
class Preferences;
}
class SessionRenewal;
class SupportSession;
class IncomingCallPanel;
class QuotaBanner;
class Announcer;
class KeyboardNav;
class LocalStore;
class Drafts;
namespace local_store {
struct StoredConversation;
struct Draft;
}  // namespace local_store

class NewMessagesButton;

namespace chat_ui {
class ChatList;
struct BubbleArgs;
class FindBar;
}  // namespace chat_ui

namespace chat_media {
class PreviewCache;
}

namespace chat_separators {
class ConversationMarks;
}

// What the window talks to. Empty members get the real implementations: a client built from the
// loaded settings, Qt message boxes and the platform's URL handler.
struct AppServices {
  std::shared_ptr<crm::CustomerCrmClient> crm;
  std::shared_ptr<Dialogs> dialogs;
  std::shared_ptr<UrlOpener> opener;
  // Post the saved sign-in attempt 400 ms after construction. Tests that drive it turn this off.
  bool restore_saved_login = true;
  // How in-app calls reach audio and time their pings; default: PortAudio, 20 s / 10 s.
  call_session::Options call_options{};
  // The customer's remembered choices; empty: preferences.json in the user-data folder.
  std::shared_ptr<user_prefs::Preferences> prefs{};
  // How reply notifications reach the desktop; empty: taskbar alert, tray message, sound.
  std::shared_ptr<NotifierEffects> notifier_effects{};
  // Build only the sign-in card now and the chat screen once the window is first on screen (or
  // when a flow needs it sooner), so the window appears sooner. The client's own start sets it.
  bool defer_chat_screen = false;
  // The local store (conversation cache, drafts, outbox); null: nothing is kept between starts.
  std::shared_ptr<LocalStore> store{};
};

class CustomerChatApp : public QMainWindow, public MinimizeDockMixin {
  Q_OBJECT

 public:
  explicit CustomerChatApp(AppServices services = {}, QWidget* parent = nullptr);
  ~CustomerChatApp() override;

  // Builds the chat screen and the features wired to it, if not built yet. Every flow that leaves
  // the sign-in card calls it first.
  void ensure_chat_screen();
  bool chat_screen_built() const { return _chat_built; }

 protected:
  void changeEvent(QEvent* event) override;

 public:
  // The dock operations, reachable from tests and from the flows.
  using MinimizeDockMixin::_dock;
  using MinimizeDockMixin::_dock_notify;
  using MinimizeDockMixin::_is_docked;
  using MinimizeDockMixin::_minimize_to_dock;
  using MinimizeDockMixin::_restore_from_dock;
  using MinimizeDockMixin::_set_dock_notifier;

  // ---- services
  std::shared_ptr<crm::CustomerCrmClient> crm;
  std::shared_ptr<Dialogs> dialogs;
  std::shared_ptr<UrlOpener> opener;
  call_session::Options _call_options;
  std::shared_ptr<user_prefs::Preferences> prefs;

  // ---- fields (in the order the constructor sets them)
  bool _chat_built = false;
  std::shared_ptr<NotifierEffects> _notifier_effects_to_install;
  std::optional<std::vector<Json>> _pending_customers;
  QPointer<InAppCallWindow> _call_window;
  chat_ui::ImageRefs _image_refs;
  // The version re-check, every 40th poll tick of all the window's sessions (a child).
  VersionCheck* _version_check = nullptr;

  // ---- the signed-in customer (support_session.h): a blank session while nobody is signed in.
  // Everything of one customer lives there; the accessors below keep the handlers' old names.
  SupportSession* _session = nullptr;
  using OutgoingText = ::OutgoingText;
  // Makes the session of the customer the client has just signed in (crm when none is given):
  // the last one ends first. The session keeps that client as its own.
  void _start_session(std::optional<std::int64_t> user_id = std::nullopt,
                      const std::string& identifier = {},
                      std::shared_ptr<crm::CustomerCrmClient> client = {});
  // The client a new sign-in uses: crm while no session has taken it, otherwise a fresh one for
  // the same server, so a live or ended session's token never changes under its workers.
  std::shared_ptr<crm::CustomerCrmClient> _sign_in_client();
  const crm::CustomerCrmClient* _client_taken = nullptr;
  // Ends the current session (sign-out and session end alike) and leaves a blank one.
  void _close_session();
  // Runs fn on the window for session, unless that session has ended by then. From any thread.
  static void _post(const QPointer<SupportSession>& session, int delay_ms,
                    std::function<void(CustomerChatApp&)> fn);
  QPointer<SupportSession> _session_ref() const { return QPointer<SupportSession>(_session); }
  std::shared_ptr<MessageSyncState>& _msg_state() const { return _session->messages; }
  std::int64_t& _last_message_id() const { return _session->messages->last_message_id; }
  std::set<MessageKey>& _rendered_message_ids() const { return _session->messages->rendered; }
  std::mutex& _msg_lock() const { return _session->messages->lock; }
  std::atomic<bool>& _msg_sync_inflight() const { return _session->messages->inflight; }
  std::atomic<bool>& _msg_sync_pending() const { return _session->messages->pending; }
  // The session's sends (session/outbox.h).
  Outbox* _outbox() const { return _session->outbox(); }
  bool& _send_in_progress() const { return _outbox()->send_in_progress(); }
  std::optional<std::string>& _pending_customer_text() const {
    return _outbox()->pending_customer_text();
  }
  std::optional<OutgoingText>& _sending() const { return _outbox()->sending(); }
  std::optional<OutgoingText>& _undelivered() const { return _outbox()->undelivered(); }
  // The session's controllers (session/poll_loop.h, expert_desk.h, call_desk.h).
  PollLoop& _poll() const { return *_session->poll_loop(); }
  ExpertDesk& _experts() const { return *_session->experts(); }
  CallDesk& _calls() const { return *_session->calls(); }
  // Notes of the chat's own (calls, late deliveries), drawn again by every full reload.
  LocalNotes& _local_notes() const { return _session->conversation->notes(); }
  // The conversation as data; the chat list, separators and transcript are drawn from it.
  Conversation* _conversation() const { return _session->conversation.get(); }

  // Full-reload ordering: each reload gets a generation when it starts; a reload whose show step
  // comes after a newer one's is stale and draws nothing. While a reload is under way, a sync's
  // apply step does not draw (the show step would clear it) and asks for a sync after the reload.
  std::uint64_t _reload_started_gen = 0;
  std::uint64_t _reload_shown_gen = 0;
  int _reloads_outstanding = 0;
  bool _sync_after_reload = false;
  // A full reload that failed (and was not overtaken by a newer one) is owed: the next sync runs a
  // full reload instead, so rows it was meant to remove (a failed send's echo) do not linger.
  bool _reload_owed = false;

  // ---- widgets
  QStackedWidget* _screens = nullptr;
  QFrame* login_frame = nullptr;
  QFrame* chat_frame = nullptr;

  // Sign-in screen.
  QFrame* _login_card = nullptr;
  QLabel* _login_title = nullptr;
  QLabel* _login_subtitle = nullptr;
  QLabel* _login_prompt = nullptr;
  QLineEdit* login_entry = nullptr;
  QScrollArea* customer_pick_frame = nullptr;
  QVBoxLayout* _pick_layout = nullptr;
  QSpacerItem* _pick_gap = nullptr;  // the picker's 8 px bottom margin, only while it is shown
  QLabel* login_status = nullptr;
  QPushButton* _start_btn = nullptr;

  // Chat screen: header.
  QFrame* _header = nullptr;
  QLabel* header_title = nullptr;
  QLabel* mode_label = nullptr;
  QFrame* _header_buttons = nullptr;
  QPushButton* _header_min_btn = nullptr;
  // The header's "☰" menu: each feature adds its own actions (sign out, export, notification
  // switches).
  QPushButton* _header_menu_btn = nullptr;
  QMenu* header_menu = nullptr;
  // Usage bar and contact box.
  QFrame* _usage_bar = nullptr;
  QLabel* usage_label = nullptr;
  QLabel* ticket_label = nullptr;
  QFrame* contact_frame = nullptr;
  QLineEdit* contact_name_entry = nullptr;
  QLineEdit* contact_phone_entry = nullptr;
  QLineEdit* contact_role_entry = nullptr;
  QPushButton* _contact_save_btn = nullptr;
  QLabel* contact_saved_label = nullptr;
  // Expert row. exec_var mirrors exec_menu's current text.
  QFrame* exec_row = nullptr;
  QString exec_var;
  QComboBox* exec_menu = nullptr;
  QPushButton* connect_expert_btn = nullptr;
  // Call row. app_call_exec_btn is built outside the layout; _show_expert_panel inserts it after
  // the call button in _call_row_layout.
  QFrame* _call_row = nullptr;
  FlowLayout* _call_row_layout = nullptr;
  QPushButton* _call_btn = nullptr;
  QPushButton* app_call_exec_btn = nullptr;
  QPushButton* open_ticket_btn = nullptr;
  // Chat list.
  chat_ui::ChatList* messages_box = nullptr;
  // Composer.
  QFrame* _composer = nullptr;
  QVBoxLayout* _composer_layout = nullptr;
  QPushButton* _image_btn = nullptr;
  QPushButton* _voice_btn = nullptr;
  QLabel* _scope_label = nullptr;
  MessageEntry* msg_entry = nullptr;
  QPushButton* send_btn = nullptr;
  // "▾" beside the voice button: its menu holds "Choose audio file…".
  QPushButton* _voice_menu_btn = nullptr;
  // Keyboard use and what assistive technology is told (keyboard_nav, announcer).
  KeyboardNav* _keyboard = nullptr;
  Announcer* _announcer = nullptr;

  // ---- construction (customer_chat.cpp)
  void _apply_window_icon();
  void _build_login();
  void _build_chat();
  void _build_chat_after_first_show(std::function<void()> on_show);
  // Places the sign-in card by fractions of the sign-in screen's size.
  void _place_login_card();

  // ---- sign-in (chat_signin.cpp)
  void _try_restore_saved_login();
  void _do_login(std::optional<std::int64_t> user_id = std::nullopt);
  void _show_customer_picker();
  void _show_chat();
  std::string _format_usage() const;
  std::string _ticket_line() const;
  void _set_login_status(const std::string& text);
  // A failure in the status line: the error colour; details, when given, as its tooltip.
  void _set_login_error(const std::string& text, const std::string& details = {});
  // Removes every row of the account picker.
  void _clear_customer_picker();
  // "Sign out" in the header menu: forgets the saved sign-in, stops the poll loop and any call,
  // and shows the sign-in screen.
  void _install_sign_out_action();
  void _sign_out();

  // ---- sync and rendering (chat_sync.cpp)
  void _append_bubble(const std::string& sender, const std::string& body,
                      std::optional<std::string> attachment_url = std::nullopt,
                      std::optional<std::string> created_at = std::nullopt,
                      std::optional<std::string> message_type = std::nullopt,
                      bool auto_scroll = true);
  void _clear_messages_ui();
  // full_reload: the list was just cleared by a full reload, so the server's copy of a pending
  // echo is drawn instead of being taken silently, and the dock counts without announcing.
  // A long batch is drawn in slices from the event loop (see _render_job); then runs after the
  // last of it.
  void _render_messages(conversation_data::Batch& batch, bool full_reload = false,
                        std::function<void()> then = {});
  void _render_messages(const std::vector<Json>& messages, bool full_reload = false);
  // The drawing of a render step still under way, in order. Nothing else is drawn or added to the
  // conversation until it is done: whatever would be finishes it first (_finish_render).
  struct RenderJob;
  std::shared_ptr<RenderJob> _render_job;
  std::uint64_t _render_jobs_started = 0;
  bool _rendering = false;  // inside a slice of the job
  static constexpr int RENDER_SLICE_MS = 8;
  // Draws the next slice of the job; true when it is done.
  bool _render_slice(qint64 budget_ms);
  void _render_applied(RenderJob& job);  // once its batch is applied: what is drawn where
  void _post_render_slice();
  void _finish_render();
  void _drop_render();
  void _sync_new_messages();
  void _load_all_messages();
  void _scroll_messages();
  // Draws one entry of the conversation (bubble, pill, separator, transcript line).
  void _draw_entry(const conversation_data::Entry& entry, bool auto_scroll);
  // Draws the whole conversation again from the data, with no download: the text size changed.
  void _rerender_conversation();
  // The chat list keeps rows for the newest messages only (ChatList::window_rows); these keep
  // its first row in step with the entries. _first_drawn: the first entry that may have a row.
  std::size_t _first_drawn = 0;
  void _bind_row_window();
  void _rows_dropped(int rows);
  // "Show earlier messages": the block of entries before the first row, drawn at the top.
  void _show_earlier();
  // Find in the conversation searches its entries, drawn or not (see FindSource).
  void _bind_find(chat_ui::FindBar* bar);
  QString _find_text(const conversation_data::Entry& entry) const;
  // Draws the earlier rows down to the entry at index; false when it cannot.
  bool _bring_in_entry(std::size_t index);
  // The entries from start on are drawn; those before it only go into the transcript.
  void _set_first_drawn(std::size_t start);
  bool _drawing_earlier = false;  // drawn again: the transcript has them already
  bool _transcript_only = false;  // not drawn: only the transcript hears of it
  // The two steps that the workers post back.
  void _apply_synced(conversation_data::Batch& batch);
  void _apply_synced(const std::vector<Json>& messages);
  void _show_reloaded(std::uint64_t generation, conversation_data::Batch& batch);
  void _show_reloaded(std::uint64_t generation, const std::vector<Json>& messages);
  // What a reload's show step does once its rows are drawn.
  void _reload_shown(bool empty);
  // A reload's show step or a sync that waited for one.
  void _sync_if_owed();
  void _reload_failed(std::uint64_t generation);

  // ---- reading and saving the conversation (chat_reading.cpp)
  void _init_reading();
  // Before a message is drawn: its day separator (and the "New" divider when it is the first
  // unread reply), and its line in the transcript. Nothing for a message that shows nothing.
  void _note_drawn_message(const chat_ui::BubbleArgs& args,
                           const std::optional<std::string>& created_at);
  std::unique_ptr<chat_separators::ConversationMarks> _marks;
  NewMessagesButton* _new_messages = nullptr;    // a child of messages_box
  transcript_export::TranscriptLog _transcript;  // what the chat list shows, as data

  // ---- composer, poll loop, experts, calls (owned by chat_composer.cpp,
  // chat_experts.cpp, chat_calls.cpp)
  // Composer.
  void _send_text();
  void _finish_send();
  void _on_paste_image(const std::string& path);
  void _attach_image();
  void _attach_voice();
  void _upload_path(const std::string& path, const std::string& mime, const std::string& label);
  // The completion steps the send and upload workers post.
  void _show_sent(const Json& response, std::int64_t message_id);
  void _show_partial(std::int64_t message_id, const std::string& error);
  // unanswered: the request got no answer (a time-out, a cut), so the server may have stored it.
  void _show_error(const std::string& text, const std::string& error, bool unanswered = false);
  // The outbox's signals reach these (chat_outbox.cpp); sends waiting for the link show as
  // bubbles with "Retry now" and "Cancel" under the conversation.
  void _bind_outbox();
  void _build_queued_sends();
  void _show_queued(const std::string& local_id);
  void _upload_refused(const std::string& error);
  QueuedSends* _queued_sends = nullptr;
  std::string _upload_caption;  // what the customer typed as the caption of the upload under way
  std::shared_ptr<OutboxStore> _outbox_store;
  // A failed send's text goes back in front of whatever was typed since; its echo is marked.
  void _keep_unsent(const std::string& text, bool unanswered);
  // The failed text turned up stored: the pill, and the entry cleared if it still holds the text.
  void _note_late_delivery(const std::string& text);
  // After a full reload: the echo of a send whose answer never came, if the list lacks it.
  void _redraw_unsettled_echo();
  // A note of the chat's own, as a system pill; it stays through full reloads.
  void _append_system_note(const std::string& text);
  // The local tax filter's question and answer, drawn and kept with the chat's own notes.
  void _append_local_answer(const std::string& question, const std::string& answer);
  void _draw_local_note(const LocalNote& note);
  // The usage line and the ticket line, both from the session.
  void _refresh_usage_lines();
  // The banner over the composer while the package has no messages left (with the usage line).
  QuotaBanner* _quota_banner = nullptr;
  void _build_quota_banner();
  void _update_quota_banner();
  // Session renewal (chat_renewal.cpp): the session's renewal signs in again; the window shows it.
  void _after_session_renewed();
  void _end_session();
  SessionRenewal* _session_renewal() const { return _session->renewal(); }
  void _after_upload(const Json& response);
  // The composer's thin upload bar: bytes sent of total while an upload runs, hidden otherwise.
  struct UploadProgress;
  void _begin_upload_progress();
  void _show_upload_progress(std::int64_t sent, std::int64_t total);
  void _end_upload_progress();
  QProgressBar* _upload_progress = nullptr;
  std::shared_ptr<UploadProgress> _upload_state;
  // Connects the session's controllers to the views (session_binding.cpp).
  void _bind_session();
  // Experts and contact details.
  void _refresh_exec_menu();
  void _on_exec_selected(const std::string& choice);
  void _request_human();
  void _prompt_connect_expert();
  void _after_mode_change();
  void _update_mode_ui();
  void _show_expert_panel();
  void _hide_expert_panel();
  void _refresh_contact_ui();
  void _save_contact_profile();
  void _open_ticket();
  // The staff id behind the menu's current choice, when it has one.
  std::optional<std::int64_t> _chosen_exec_id() const;
  std::string _exec_choice() const;
  // The expert label a menu entry stands for (entries may add the expert's title).
  std::string _exec_label_of(const std::string& entry) const;
  // A problem with the contact details, said in the box's bottom line (no dialog).
  void _show_contact_problem(const QString& text);
  bool _expert_panel_shown = false;
  std::optional<QString> _connect_btn_style;  // the button's own style while it flashes
  // The sender label of an expert's bubble: the connected expert's name when known.
  std::string _expert_sender_label() const { return _experts().sender_label(); }
  // "Back to Oria": the server switches the conversation back to the assistant.
  void _back_to_oria();
  // The contact box's "Edit" link opens the saved details for editing until they are saved.
  void _edit_contact_details();
  // Builds "Back to Oria" and the contact box's "Edit" link into the rows they belong to.
  void _install_expert_extras();
  QPushButton* _back_to_oria_btn = nullptr;
  QLabel* _contact_heading = nullptr;
  QLabel* _contact_edit_link = nullptr;
  // Calls.
  void _load_call_info() { _calls().load_call_info(); }
  void _call_support();
  void _call_executive();
  void _open_in_app_call(const std::string& peer_name, const Json& call_id);
  // Asks about one offered call; on_done runs on the UI thread once the answer has been sent and
  // any call window opened (or at once when nothing is sent).
  void _show_incoming_call(const Json& call, std::function<void()> on_done = {});
  // Offered calls wait in a queue and show one at a time in the panel at the top of the chat; the
  // poll goes on meanwhile. An offer that the server no longer lists, or nobody answers, is missed.
  IncomingCallPanel* _incoming_panel = nullptr;
  std::function<std::int64_t()> _call_clock;  // the call windows' timer clock; empty: steady clock
  // Hang-ups and declines on their way, of every session; the window's close waits for them.
  std::shared_ptr<PendingCallRequests> _call_requests = std::make_shared<PendingCallRequests>();
  void _build_incoming_call_panel();
  // The call desk's offer changed: the panel shows it (or hides), and the dock rings along.
  void _show_current_offer();
  void _answer_offer(bool accept);
  // Nobody answered, or the server stopped listing it: noted in the chat (and on the dock's badge),
  // nothing sent; the server lets an unanswered offer lapse on its own.
  void _note_missed_call(const std::string& caller);
  // While docked, the dock rings for the offer the panel shows.
  void _update_dock_ring();
  void _add_call_pill(const std::string& text);
  void _update_call_button();
  // The call desk has a call to open (accepted, or the customer's own): the call window, or a
  // warning titled failure_title when it cannot open.
  void _open_ready_call(const std::string& peer, const Json& call_id,
                        const std::string& failure_title);
  void _wait_for_call_requests(int timeout_ms) { _call_requests->wait(timeout_ms); }
  std::shared_ptr<user_prefs::Preferences> _read_prefs() const;
  // ---- end of the composer, poll loop, experts, calls block

  // ---- attachment tray and voice notes (chat_attachments.cpp)
  void _build_attachments();
  // Puts a file in the tray (or shows why it cannot go); source picks its MIME type and label.
  void _add_to_tray(const std::string& path, composer_tray::Source source,
                    const QString& display_name = {});
  void _add_dropped_files(const QStringList& paths);
  // Enter or Send with files in the tray: uploads them one after another, the typed caption with
  // the first. A failed upload keeps it and the files after it in the tray.
  void _send_tray();
  void _tray_upload_succeeded();  // from _after_upload
  void _tray_upload_finished();   // from _finish_send
  void _toggle_voice_recording();
  void _voice_recording_ended();
  ComposerTray* _tray = nullptr;
  VoiceNoteRecorder* _recorder = nullptr;
  bool _tray_sending = false;
  bool _tray_upload_ok = false;
  bool _tray_upload_queued = false;  // the file went to the outbox to wait for the link

  // ---- language (window_language.cpp)
  // "Language" in the header menu: System, English, العربية; the choice is remembered.
  void _install_language_menu();
  // Sets every text of the window again in the current language, and its direction.
  void _retranslate();
  QMenu* _language_menu = nullptr;

  // ---- the local store: the conversation before the network, drafts (chat_store.cpp)
  std::shared_ptr<LocalStore> _store;
  // Whose stored conversation the chat list shows while the saved sign-in has not answered (0:
  // none).
  std::int64_t _cached_customer = 0;
  std::string _cached_updated;                // when that conversation was last brought up to date
  std::string _cached_state = "Connecting…";  // what the saved sign-in is doing, after that
  Drafts* _drafts = nullptr;
  std::shared_ptr<chat_media::PreviewCache> _preview_cache;  // this customer's, in the store
  bool _restoring_draft = false;
  std::optional<std::int64_t> _restore_user_id;  // the saved sign-in being tried, until it answers
  int _restore_retry_ms = 0;
  bool _restore_pending = false;  // the next _do_login is the saved sign-in's
  ui_thread::UiJobHandle _restore_retry_job;
  std::int64_t _store_customer() const;
  static std::int64_t _store_key(const SessionRecord& record);
  void _bind_store();
  void _load_cached_conversation(std::int64_t customer);
  // At start, before the saved sign-in is tried: its account's stored conversation is on its way.
  void _load_saved_conversation();
  void _show_cached(std::int64_t customer, const local_store::StoredConversation& stored);
  void _adopt_store_for_session(std::int64_t previous_cached);
  void _store_reloaded(const conversation_data::Batch& batch);
  void _store_synced(const conversation_data::Batch& batch);
  void _store_notes();
  void _use_drafts_of(std::int64_t customer);
  void _draft_changed();
  void _restore_draft(const local_store::Draft& draft);
  void _set_cached_line(const std::string& state);
  // The saved sign-in could not reach the server: tried again later, the wait doubling up to a
  // minute.
  bool _retry_restore(const std::string& reason);
  // The saved sign-in's next attempt, waiting out its backoff: cancelled, or run now.
  void _cancel_restore_retry();
  void _restore_attempt();
  bool _restore_retry_due = false;
  // The network came back (NetworkWatch): what waits for the server tries at once, once.
  void _network_back();
  void _watch_network();
  NetworkWatch* _network_watch = nullptr;
  void _signed_out_store(std::int64_t customer);
  // The server refused the saved sign-in: the stored conversation shown goes with the chat screen.
  void _leave_cached();
  // A change of the store's mode the customer should hear of, told once as a note in the chat.
  void _show_store_note();
  int _store_note_shown = 0;
  void _sign_out_now();

  // ---- reply notifications (chat_notify.cpp)
  void _init_notifications(std::shared_ptr<NotifierEffects> effects);
  Notifier* _notifier = nullptr;
};
