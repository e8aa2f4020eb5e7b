#pragma once
// The conversation on screen: the chat list, its message bubbles and system pills, the clock text
// under them, and keeping the newest message in view. Everything here runs on the UI thread.
#include <QDateTime>
#include <QElapsedTimer>
#include <QMultiHash>
#include <QImage>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/media/chat_image_refs.h"

namespace chat_media {
class PreviewCache;
}
#include "ui/chat/chat_row.h"
#include "ui/dialogs.h"
#include "voice/audio_device.h"
#include "core/chat_time.h"
#include "core/json_util.h"

class QTextDocument;

namespace chat_ui {

class RowColumn;

// A row that is no message (a day separator, the "New" divider) carries this property as true.
inline constexpr const char* DECORATION_ROW = "chat_decoration";

// The vertically scrollable chat list (`messages_box`). Its content frame stacks one row per
// message, then the 16 px bottom spacer once the list has been pinned.
class ChatList : public QScrollArea {
  Q_OBJECT

 public:
  explicit ChatList(QWidget* parent = nullptr);
  ~ChatList() override;

  // The content frame and its column of rows.
  QWidget* content() const { return content_; }
  // Where a new message row is made: a hidden child of the content frame at its top left, which
  // holds the rows away from the view. Rows near it are moved to the content frame and shown.
  QWidget* row_parent() const { return shelf_; }
  QLayout* rows_layout() const;

  // Adds a row above the bottom spacer (at the end when there is none). The list owns it. While
  // rows wait to be made (below), it waits behind them, so that rows keep their order.
  void add_row(QWidget* row);
  // Once one turn of the event loop has spent ADD_SLICE_MS making message rows, further rows are
  // made in slices of that length from the event loop: a batch of thousands of messages never
  // holds the window. Whether a new message row should be made later (add_row_later) rather than now.
  static constexpr int ADD_SLICE_MS = 12;
  bool adding_later();
  // Adds the row that make returns (null: none) when its turn comes.
  void add_row_later(std::function<QWidget*()> make);
  // Rows not made yet.
  std::size_t rows_waiting() const { return waiting_.size(); }
  // The message rows in order, without the bottom spacer and the decoration rows. Rows still
  // waiting to be made are made first.
  std::vector<QWidget*> rows() const;
  // How many rows rows() returns, without building the list (rows still waiting do not count).
  int message_row_count() const;
  // Empties the list (the window's clear step, after reset_chat_scroll). Message rows are kept
  // aside until the next flush: a redraw of the same message in the meantime takes its row back
  // (take_reusable); the rest are destroyed then. Other rows go at once.
  void clear_rows();
  // The row a cleared message left, when one with this key waits; null otherwise.
  ChatRow* take_reusable(const QString& key);
  // While held, the rows a clear left wait beyond the next flush: whoever redraws the messages is
  // doing so a slice at a time, from the event loop. Released, they go at the next flush.
  void hold_reusable(bool hold);
  // Lays out the rows added since the last flush in one pass. Rows added in one go (a batch of
  // bubbles) are laid out together rather than one full pass each; the snap flushes, and so does
  // the event loop as soon as it is idle.
  void flush_rows();
  // Shows the message rows near the view (a screen above and below it) and hides the rest:
  // a hidden row costs nothing when the list is painted or laid out, so a conversation of
  // thousands of messages paints like a short one. Rows keep their place and size either way.
  void update_visible_rows();
  // The width message texts wrap at for a list this wide: DEFAULT_WRAP up to the default
  // window's width, growing with the list beyond it up to MAX_WRAP. rewrap sets it on every row when it changes: the rows in view are
  // measured again at once, the others when they come near it.
  static int wrap_for_width(int width);
  void rewrap();

  // Set by the pin; absent until the first pin, and again after reset_chat_scroll.
  QPointer<QWidget> _chat_bottom_spacer;

  // A conversation of any length keeps widgets for its newest WINDOW_ROWS message rows only; the
  // older messages stay as data with whoever draws them. Once the list holds more, each new row at
  // the end takes the oldest row at the top away (and a day separator left with no message of
  // its day under it), unless the customer asked for earlier rows and is still reading back
  // there: those stay until the view is back at the bottom.
  static constexpr int WINDOW_ROWS = 1500;
  // A full window drops this fraction of itself at once (none for a window under this many rows).
  static constexpr int DROP_FRACTION = 16;
  int window_rows() const { return window_rows_; }
  void set_window_rows(int rows) { window_rows_ = std::max(rows, 1); }
  // How many earlier message rows one press of "Show earlier messages" draws.
  static constexpr int EARLIER_ROWS = 300;
  int earlier_rows() const { return earlier_rows_; }
  void set_earlier_rows(int rows) { earlier_rows_ = std::max(rows, 1); }
  // Told how many message rows left the top, after they have gone.
  std::function<void(int)> on_rows_dropped;
  // The "Show earlier messages" button at the top of the list: shown while more messages wait
  // above the first row; pressing it calls on_show_earlier.
  void set_has_earlier(bool has);
  QWidget* show_earlier_button() const { return earlier_button_.data(); }
  std::function<void()> on_show_earlier;
  // Rows kept while reading back, at most: this many windows.
  static constexpr int READING_BACK_WINDOWS = 4;
  // Between these two, rows are added at the top (below the button), in order, and made at
  // once; afterwards the view stays on the row it showed. Earlier rows the customer asked for
  // are not dropped while they read back.
  void begin_prepend();
  void end_prepend();
  bool prepending() const { return prepend_at_ >= 0; }
  // Goes up each time the view moves other than by the list itself (the customer, a keyboard or
  // find jump): a pin queued before that must not take the view back.
  int scroll_serial() const { return scroll_serial_; }

 private:
  friend void bind_chat_autoscroll(ChatList* parent);
  friend void pin_chat_bottom_spacer(ChatList* parent);
  friend void _snap_chat_bottom(ChatList* parent);
  bool eventFilter(QObject* watched, QEvent* event) override;

  void schedule_flush();
  void add_row_now(QWidget* row);
  void add_slice();
  void post_slice();
  void finish_adding();
  void make_next();       // the first waiting row
  void report_skipped();  // tells on_rows_dropped of the rows make_next did not make
  int waiting_makes_ = 0;
  int skipped_ = 0;
  // Drops message rows from the top while the list holds more than it keeps.
  void drop_oldest_rows();
  int first_message_index() const;

  struct WaitingRow {
    QPointer<QWidget> row;  // made already (a separator, a reused row), or
    std::function<QWidget*()> make;
  };
  std::deque<WaitingRow> waiting_;
  QElapsedTimer turn_;  // since this turn of the event loop began making rows
  bool turn_started_ = false;
  // Zero timers, not posted jobs: posted jobs are drained together, those posted meanwhile
  // included, while input and painting come between two rounds of timers.
  QTimer* slice_timer_ = nullptr;
  QTimer* turn_end_ = nullptr;
  // The flush without showing the rows near the view: the snap shows them once the view has moved.
  bool lay_out_pending_rows();
  // Measures the rows near the view that were drawn away from it (see BubbleText), lays the column
  // out again when any changed size, and keeps the view where it was: at the bottom when it was
  // there, else on the same rows. True when a row changed size.
  bool realize_near_view();
  // Puts a message row on the shelf (hidden), or back on the content frame among its neighbours
  // in the column (index: its place there), still hidden.
  void shelve(ChatRow* row);
  void unshelve(ChatRow* row, int index);

  QWidget* content_ = nullptr;
  QWidget* shelf_ = nullptr;
  QMultiHash<QString, ChatRow*> reusable_;
  std::vector<QPointer<ChatRow>> shown_;  // message rows update_visible_rows has shown
  RowColumn* rows_ = nullptr;
  bool auto_scroll_bound_ = false;
  bool hold_reusable_ = false;
  bool pinning_ = false;
  bool rows_pending_ = false;
  bool updating_rows_ = false;
  bool snapping_ = false;  // the view is about to move: rows are shown once it has
  int window_rows_ = WINDOW_ROWS;
  int earlier_rows_ = EARLIER_ROWS;
  int earlier_kept_ = 0;  // message rows shown through the button, kept beyond the window
  int prepend_at_ = -1;   // where the next prepended row goes; -1: rows go at the end
  int prepended_ = 0;     // message rows added since begin_prepend
  QPointer<QWidget> earlier_button_;
  // After earlier rows went in at the top: the row at the top of the view and how far above the
  // view's top it starts. While there is one, a change of the content's size keeps the view on
  // it instead of pinning; scrolling picks the new top row, and a pin or the bottom ends it.
  QPointer<QWidget> anchor_;
  int scroll_serial_ = 0;
  int anchor_offset_ = 0;
  bool restoring_ = false;
  void keep_anchor();
  void follow_anchor();
  bool drop_pinned_ = false;  // rows went from the top since the last flush while at the bottom
  int dropped_height_ = 0;    // the height of those rows, to keep the view on the same rows
};

// The named parameters of one message (see append_chat_bubble).
struct BubbleArgs {
  std::string body;  // trimmed before display; empty counts as no text
  Json created_at;   // text, or null for "now"; shown through format_chat_time
  std::optional<QDateTime> created_at_value;  // a local date-time value; wins over created_at
  bool outgoing = false;                      // the customer's own message
  bool system = false;  // a centred system pill; wins over outgoing, label, attachment
  std::optional<std::string> attachment_url;                   // a web URL or a local path
  std::optional<std::string> message_type;                     // "image" marks an image attachment
  std::function<void(const std::string&)> on_open_attachment;  // attachment buttons; none: inert
  std::optional<std::string> sender_label;  // "Oria" / "Expert", incoming bubbles only
  bool markdown = false;  // the text may be Markdown (replies); the customer's own stays plain
  // Holds every preview image while it is on screen.
  ImageRefs* image_refs = nullptr;
  bool auto_scroll = true;  // pin the view afterwards; batches pass false and pin once
  // Links in the message text open through url_opener, after the same safety check as
  // attachments; a refusal warns through dialogs. Without an opener, links do nothing.
  std::shared_ptr<UrlOpener> url_opener;
  std::shared_ptr<Dialogs> dialogs;
  // The conversation entry the row is drawn for (0: none); find in the conversation maps its
  // matches to rows by it.
  std::uint64_t entry_serial = 0;
  // Where a voice note attachment's ▶ plays; empty: PortAudio.
  audio_device::AudioDeviceFactory audio_factory;
  // Where previews are kept between starts; null: fetched every time.
  std::shared_ptr<chat_media::PreviewCache> preview_cache;
};

// Adds one message to the chat list as a bubble or a system pill (one ChatRow). Text that trims to
// empty with no attachment adds nothing. A row that a clear left for the same message is reused. An image preview is fetched on a worker: the bubble shows a placeholder
// until the preview (or an "📎 Open image" button) replaces it.
void append_chat_bubble(ChatList* parent, const BubbleArgs& args);

// The clock text under a bubble ("9:05 am"). The text forms are those of chat_time.
using chat_time::format_chat_time;
// A local date-time value: its own hour and minute, no zone conversion.
std::string format_chat_time(const QDateTime& local_value);

// Whether a link from a message (attachment, ticket page, a link in the text) may be opened: an
// http/https URL with a host, or an existing local picture, PDF or text file (path or file: URL)
// on this computer (safe_target::check).
bool is_safe_link(const std::string& url);
// Opens url through opener when is_safe_link allows it; otherwise shows a short warning through
// dialogs (when given) and opens nothing. When shown_text (what the message shows for the link)
// is not the address itself, or the address holds hidden characters or a user name before its
// host, the customer is first asked through dialogs, with the real host and the address written
// out. True when the opener accepted it.
bool open_chat_link(QWidget* parent, const std::string& url, UrlOpener* opener, Dialogs* dialogs,
                    const std::string& shown_text = {});
// Every link of a document as (address, the text it shows), in order.
std::vector<std::pair<QString, QString>> link_texts(const QTextDocument& doc);
// The text shown for href among links: a misleading one when any is, else any; empty when none.
std::string shown_text_for(const std::vector<std::pair<QString, QString>>& links, const QString& href);

// Scroll pinning. None of these throws; a null list is ignored.
// The snap: flush pending layout, cover all content, move the view to the bottom.
void _snap_chat_bottom(ChatList* parent);
// Makes sure the 16 px bottom spacer exists and is the last row, then snaps.
void pin_chat_bottom_spacer(ChatList* parent);
// Pins now and again 1 ms and 60 ms later (a later pin of a destroyed list does nothing).
void scroll_chat_to_bottom(ChatList* parent);
// Once per list: pin whenever the list's content frame changes size.
void bind_chat_autoscroll(ChatList* parent);
// Destroys the bottom spacer and forgets it; call before the rows are cleared.
void reset_chat_scroll(ChatList* parent);

}  // namespace chat_ui
