#include "session/call_desk.h"

#include <algorithm>
#include <chrono>

#include <QPointer>

#include "core/config.h"
#include "session/support_session.h"
#include "threads/ui_thread.h"
#include "voice/audio_device.h"

using ui_thread::run_in_background;

namespace {

constexpr const char* NO_THREAD = "Could not start a background task.";

std::int64_t offer_id(const Json& call) {
  const Json* v = json_util::find(call, "id");
  if (!v || !json_util::is_set(*v)) return 0;
  return json_util::to_id(*v).value_or(0);
}

}  // namespace

void PendingCallRequests::wait(int timeout_ms) {
  std::unique_lock<std::mutex> g(lock);
  done.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return count == 0; });
}

CallDesk::CallDesk(std::shared_ptr<crm::CustomerCrmClient> client, SupportSession* session)
    : QObject(session), client_(std::move(client)), session_(session) {}

std::string CallDesk::caller_of(const Json& call) {
  return json_util::get_text(call, "staff_name", "Support Executive");
}

Json CallDesk::call_info_from_settings() {
  const config::Settings& s = config::settings();
  Json info = Json::object();
  info["support_phone"] = s.SUPPORT_PHONE;
  info["sales_phone"] = s.SALES_PHONE;
  return info;
}

void CallDesk::load_call_info_into(std::shared_ptr<crm::CustomerCrmClient> client,
                                   std::shared_ptr<CallInfoSlot> slot,
                                   QPointer<SupportSession> session, Json fallback) {
  run_in_background([client = std::move(client), slot = std::move(slot),
                     fallback = std::move(fallback), session] {
    Json info;
    try {
      info = client->fetch_call_info();
    } catch (...) {
      // Silent: the configured numbers stand in.
      info = fallback;
    }
    // The record is this session's own: a late answer for an ended one lands nowhere else.
    slot->set(std::move(info));
    SupportSession::deliver(session, 0,
                            [](SupportSession& s) { emit s.calls()->callInfoChanged(); });
  });
}

void CallDesk::load_call_info() {
  load_call_info_into(client_, call_info_, QPointer<SupportSession>(session_),
                      call_info_from_settings());
}

std::string CallDesk::call_number() const {
  const config::Settings& s = config::settings();
  std::string number = !s.SALES_PHONE.empty() ? s.SALES_PHONE : s.SUPPORT_PHONE;
  if (const auto info = call_info_->get(); info && json_util::is_set(*info)) {
    const std::string sales = json_util::get_text(*info, "sales_phone");
    const std::string support = json_util::get_text(*info, "support_phone");
    if (!sales.empty()) {
      number = sales;
    } else if (!support.empty()) {
      number = support;
    }
  }
  return number;
}

void CallDesk::set_seen(std::int64_t last_call_id, std::set<std::int64_t> shown_call_ids) {
  last_call_id_ = last_call_id;
  shown_call_ids_ = std::move(shown_call_ids);
}

void CallDesk::take_listed(const std::vector<Json>& calls) {
  std::set<std::int64_t> listed;
  for (const Json& call : calls) listed.insert(offer_id(call));
  // Waiting offers that stopped ringing are missed too, in their turn, without being shown.
  for (auto it = offers_.begin(); it != offers_.end();) {
    if (listed.count(offer_id(*it))) {
      ++it;
      continue;
    }
    const std::string caller = caller_of(*it);
    it = offers_.erase(it);
    emit callMissed(caller);
  }
  // An offer being accepted is the acceptance's answer to settle: taken, or missed after all.
  if (current_offer_ && accepting_id_ == 0 && !listed.count(offer_id(*current_offer_))) {
    offer_missed();
  }

  for (const Json& call : calls) {
    std::int64_t id = 0;
    if (const Json* v = json_util::find(call, "id"); v && json_util::is_set(*v)) {
      const auto parsed = json_util::to_id(*v);
      // An id that is not a whole number ends the list; the rest comes back next time.
      if (!parsed) break;
      id = *parsed;
    }
    if (id > last_call_id_) last_call_id_ = id;
    if (id != 0 && shown_call_ids_.insert(id).second) offer(call);
  }
}

void CallDesk::offer(const Json& call) {
  if (!json_util::is_set(call) || offer_id(call) == 0) return;
  offers_.push_back(call);
  if (!current_offer_) present_next();
}

void CallDesk::present_next() {
  current_offer_.reset();
  if (!offers_.empty()) {
    current_offer_ = offers_.front();
    offers_.pop_front();
  }
  emit offerChanged();
}

std::int64_t CallDesk::since_id() const {
  std::int64_t since = last_call_id_;
  const auto lower = [&](const Json& call) {
    const std::int64_t id = offer_id(call);
    if (id > 0) since = std::min(since, id - 1);
  };
  if (current_offer_) lower(*current_offer_);
  for (const Json& call : offers_) lower(call);
  return since;
}

void CallDesk::answer(bool accept) {
  if (!current_offer_ || accepting_id_ != 0) return;
  const Json call = *current_offer_;
  const std::string caller = caller_of(call);
  const Json call_id = call["id"];
  if (!accept) {
    send_call_request(call_id, "decline");
    present_next();
    return;
  }
  const std::int64_t id = offer_id(call);
  accepting_id_ = id;
  const QPointer<SupportSession> session(session_);
  const bool started = run_in_background([client = client_, session, call_id, caller, id] {
    try {
      client->respond_call(call_id, "accept");
      SupportSession::deliver(session, 0, [caller, call_id, id](SupportSession& s) {
        CallDesk* desk = s.calls();
        ui_thread::guard([&] { emit desk->callReady(caller, call_id, "Incoming App Call"); });
        desk->accept_answered(id);
      });
    } catch (const std::exception& e) {
      // Usually the offer ended before it could be taken (the expert gave up, or it lapsed): the
      // chat records the missed call, and the server's reason is shown.
      const std::string text = e.what();
      SupportSession::deliver(session, 0, [caller, text, id](SupportSession& s) {
        CallDesk* desk = s.calls();
        emit desk->callMissed(caller);
        desk->accept_answered(id);
        emit desk->warning("Incoming App Call", text);
      });
    }
  });
  if (!started) {
    emit warning("Incoming App Call", NO_THREAD);
    accept_answered(id);
  }
}

void CallDesk::accept_answered(std::int64_t id) {
  if (accepting_id_ == id) accepting_id_ = 0;
  if (current_offer_ && offer_id(*current_offer_) == id) present_next();
}

void CallDesk::offer_missed() {
  if (!current_offer_) return;
  const std::string caller = caller_of(*current_offer_);
  // A decline would tell the expert the customer refused; an offer nobody answered is not that.
  current_offer_.reset();
  emit callMissed(caller);
  present_next();
}

void CallDesk::drop_offers() {
  offers_.clear();
  current_offer_.reset();
  accepting_id_ = 0;
  emit offerChanged();
}

void CallDesk::call_expert(std::int64_t staff_user_id, std::string peer,
                           call_session::Options options) {
  // One call at a time: a second press while the first is being set up does nothing.
  if (call_starting_) return;
  const QPointer<SupportSession> session(session_);
  call_starting_ = true;
  const auto done = [](SupportSession& s) { s.calls()->call_starting_ = false; };
  const bool started = run_in_background([client = client_, session, id = staff_user_id, peer,
                                          options, done] {
    try {
      // The expert is only rung when the customer can hear them.
      std::string problem;
      try {
        auto device =
            options.audio_factory ? options.audio_factory() : audio_device::open_portaudio();
        problem = device ? audio_device::check_call_devices(
                               *device, call_session::SAMPLE_RATE, call_session::BLOCK_SIZE,
                               options.input_device, options.output_device)
                         : std::string("Microphone audio needs PortAudio, which is not available.");
      } catch (const std::exception& e) {
        problem =
            std::string("Microphone audio needs PortAudio, which is not available: ") + e.what();
      }
      // Without a microphone the call goes ahead: the expert can still talk, and the call window
      // says that they cannot hear the customer and offers the phone instead.
      if (problem == audio_device::NO_MICROPHONE) problem.clear();
      if (!problem.empty()) {
        SupportSession::deliver(session, 0, [problem, done](SupportSession& s) {
          done(s);
          emit s.calls()->warning("App Call Executive", problem);
        });
        return;
      }
      const Json response = client->request_call(id);
      const Json* call = json_util::find(response, "call");
      const Json* call_id = call ? json_util::find(*call, "id") : nullptr;
      if (!call_id || !json_util::is_set(*call_id)) {
        throw crm::CrmError("Call session was not created on the server.");
      }
      SupportSession::deliver(session, 0, [peer, call_id = *call_id, done](SupportSession& s) {
        done(s);
        emit s.calls()->callReady(peer, call_id, "App Call Executive");
      });
    } catch (const std::exception& e) {
      const std::string text = e.what();
      SupportSession::deliver(session, 0, [text, done](SupportSession& s) {
        done(s);
        emit s.calls()->warning("App Call Executive", text);
      });
    }
  });
  if (!started) {
    call_starting_ = false;
    emit warning("App Call Executive", NO_THREAD);
  }
}

std::string CallDesk::relay_url(const Json& call_id) const {
  return client_->build_call_ws_url(call_id, "customer");
}

void CallDesk::set_pending_requests(std::shared_ptr<PendingCallRequests> pending) {
  if (pending) pending_ = std::move(pending);
}

void CallDesk::send_call_request(std::shared_ptr<crm::CustomerCrmClient> client,
                                 std::shared_ptr<PendingCallRequests> pending, const Json& call_id,
                                 const std::string& action) {
  {
    std::lock_guard<std::mutex> g(pending->lock);
    ++pending->count;
  }
  const auto finished = [pending] {
    {
      std::lock_guard<std::mutex> g(pending->lock);
      --pending->count;
    }
    pending->done.notify_all();
  };
  // The session's own client: a hang-up sent after signing out still carries that session's token.
  const bool started = run_in_background([client = std::move(client), call_id, action, finished] {
    try {
      if (action == "end") {
        client->end_call(call_id);
      } else {
        client->respond_call(call_id, action);
      }
    } catch (...) {
      // Silent: the server ends a call whose relay has gone quiet, and lets an offer lapse.
    }
    finished();
  });
  if (!started) finished();
}
