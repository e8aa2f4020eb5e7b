// The render step's drawing, in slices: a batch of a few messages is drawn at once, one of many
// thousands a slice at a time from the event loop, so the window answers input meanwhile.
#include <QElapsedTimer>
#include <QTimer>

#include "ui/announcer.h"
#include "ui/chat/chat_separators.h"
#include "ui/chat/chat_ui.h"
#include "ui/chat/render_job.h"
#include "ui/customer_chat.h"
#include "ui/dock/notifier.h"

using conversation_data::Entry;
using conversation_data::Kind;

namespace {
constexpr std::size_t APPLY_STEP = 512;
}

bool CustomerChatApp::_render_slice(qint64 budget_ms) {
  const std::shared_ptr<RenderJob> job = _render_job;
  if (!job) return true;
  if (job->session.isNull() || job->session.data() != _session) {
    // The session it drew for has ended: its entries are gone, and so is the rest of its work.
    _drop_render();
    return true;
  }
  QElapsedTimer clock;
  clock.start();
  const std::vector<conversation_data::Arrival>& drawn = job->applying.out.drawn;
  const auto out_of_time = [&] { return budget_ms >= 0 && clock.elapsed() >= budget_ms; };
  _rendering = true;
  // The records first, a few hundred between looks at the clock; then the rows.
  while (!job->drawing) {
    if (_conversation()->apply_some(job->applying, APPLY_STEP)) {
      _render_applied(*job);
    } else if (out_of_time()) {
      _rendering = false;
      return false;
    }
  }
  for (std::size_t first = job->at; job->at < drawn.size(); ++job->at) {
    if (job->at > first && out_of_time()) break;
    const conversation_data::Arrival& arrival = drawn[job->at];
    const Entry& entry = _conversation()->entries()[arrival.entry];
    _transcript_only = job->at < job->start;
    if (entry.kind == Kind::Note) {
      _draw_entry(entry, false);
      _transcript_only = false;
      continue;
    }
    if (arrival.incoming && _marks && !_transcript_only) _marks->incoming(entry.id);
    _draw_entry(entry, false);
    _transcript_only = false;
    if (arrival.incoming && job->full_reload) {
      // A full reload redraws the whole conversation: count it, but announce none of it.
      _dock_notify(1);
    } else if (arrival.incoming) {
      const std::string& sender = entry.sender;
      const QString who = sender == "ai" || sender == "support" ? QStringLiteral("Oria")
                          : sender == "expert" ? QString::fromStdString(entry.expert_name.value_or("Expert"))
                                               : QStringLiteral("Velto Support");
      const QString body = QString::fromStdString(entry.body).trimmed();
      _dock_notify(1, who, body);
      if (_notifier) _notifier->reply(who, body);
      // Read as drawn: a reply's Markdown source ("1. Open **Taxes**") is not what the customer sees.
      if (_announcer) _announcer->announce(who + QStringLiteral(": ") + announcer::spoken_text(body, true));
    }
    job->added = true;
  }
  _rendering = false;
  if (job->at < drawn.size()) return false;
  _drop_render();
  if (job->delivered_late) _note_late_delivery(*job->delivered_late);
  if (job->added) _scroll_messages();
  if (job->then) job->then();
  return true;
}

void CustomerChatApp::_post_render_slice() {
  if (!_render_job) return;
  const std::uint64_t id = _render_job->id;
  // A zero timer rather than a posted job: input and painting come between two slices.
  QTimer::singleShot(0, this, ui_thread::guarded([this, id] {
    if (!_render_job || _render_job->id != id) return;
    if (!_render_slice(RENDER_SLICE_MS)) _post_render_slice();
  }));
}

void CustomerChatApp::_finish_render() {
  if (_rendering) return;
  while (_render_job && !_render_slice(-1)) {
  }
}

void CustomerChatApp::_drop_render() {
  if (_render_job && messages_box) messages_box->hold_reusable(false);
  _render_job.reset();
}
