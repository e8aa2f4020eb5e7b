#include "session/expert_desk.h"

#include <QPointer>
#include <QString>

#include "core/json_util.h"
#include "core/phone_util.h"
#include "core/text_util.h"
#include "session/call_desk.h"
#include "session/support_session.h"
#include "threads/ui_thread.h"

namespace {

std::string trimmed(const std::string& s) {
  return QString::fromStdString(s).trimmed().toStdString();
}

ExpertDesk* desk_of(SupportSession& s) { return s.experts(); }

}  // namespace

ExpertDesk::ExpertDesk(std::shared_ptr<crm::CustomerCrmClient> client, SupportSession* session,
                       CallDesk* calls)
    : QObject(session), client_(std::move(client)), session_(session), calls_(calls) {}

// Runs a worker; when no thread can be started, that is the flow's failure like any other.
template <class Work>
void ExpertDesk::start_worker(const std::string& title, Work work) {
  if (!ui_thread::run_in_background(std::move(work))) {
    emit failed(title, FailureText{"Could not start a background task.", {}});
  }
}

std::vector<ExpertDesk::Entry> ExpertDesk::refresh_experts() {
  std::vector<Entry> entries{{PLACEHOLDER, {}}};
  exec_map_.clear();
  connected_.reset();
  const Json executives = client_->session().executives;
  if (executives.is_array()) {
    for (const Json& ex : executives) {
      std::string label = json_util::get_text(ex, "name");
      if (label.empty()) {
        const std::string id_text = json_util::get_text(ex, "staff_user_id");
        label = id_text.empty() ? "Executive" : "Executive " + text_util::isolate(id_text);
      }
      const std::string title = trimmed(json_util::get_text(ex, "title"));
      entries.push_back({title.empty() ? label : label + " — " + title, label});
      // A later expert with the same label takes the label over; one without a usable staff id
      // is listed but stands for no one.
      const Json* id = json_util::find(ex, "staff_user_id");
      const auto staff_id = id ? json_util::to_id(*id) : std::nullopt;
      if (staff_id && *staff_id != 0) {
        exec_map_[label] = *staff_id;
      } else {
        exec_map_.erase(label);
      }
    }
  }
  if (entries.size() == 1) entries.push_back({NO_EXPERTS, {}});
  return entries;
}

std::optional<std::int64_t> ExpertDesk::staff_id_of(const std::string& label) const {
  auto it = exec_map_.find(label);
  if (it == exec_map_.end() || it->second == 0) return std::nullopt;
  return it->second;
}

void ExpertDesk::select(const std::string& label) {
  if (label == PLACEHOLDER || label == NO_EXPERTS) return;
  const auto id = staff_id_of(label);
  if (!id) return;
  const QPointer<SupportSession> session(session_);
  start_worker("Executive", [client = client_, session, slot = calls_->call_info_slot(),
                             fallback = CallDesk::call_info_from_settings(), id = *id] {
    try {
      client->select_executive(id);
      // The call info names the chosen expert's numbers.
      CallDesk::load_call_info_into(client, slot, session, fallback);
      const auto ticket = client->session().ticket;
      if (ticket && json_util::is_set(*ticket, "ticket_number")) {
        SupportSession::deliver(session, 0,
                                [](SupportSession& s) { emit desk_of(s)->ticketChanged(); });
      }
    } catch (const std::exception& e) {
      const FailureText failure = failure_text(e);
      SupportSession::deliver(session, 0, [failure](SupportSession& s) {
        emit desk_of(s)->failed("Executive", failure);
      });
    }
  });
}

void ExpertDesk::connect_expert(std::int64_t staff_id, const std::string& label) {
  const QPointer<SupportSession> session(session_);
  // The header names the expert of this press, whatever the menu shows by the time it answers.
  start_worker("Connect with Expert", [client = client_, session, staff_id, label] {
    try {
      client->request_human(staff_id);
      // A hand-off uses up an expert chat, and its answer carries no figures: fetch them, so the
      // usage line does not stay one too high until the next message.
      try {
        client->refresh_usage();
      } catch (...) {
        // The next send or upload brings the figures anyway.
      }
      SupportSession::deliver(session, 0, [label](SupportSession& s) {
        ExpertDesk* desk = desk_of(s);
        desk->connected_ = label;
        ui_thread::guard([desk] { emit desk->modeChanged(); });
        emit desk->reloadDue();
      });
    } catch (const std::exception& e) {
      const FailureText failure = failure_text(e);
      // Only a refusal for quota (402) is a support limit; anything else is a failed connect.
      const auto* crm_error = dynamic_cast<const crm::CrmError*>(&e);
      const std::string title =
          crm_error && crm_error->status() == 402 ? "Support limit" : "Connect with Expert";
      SupportSession::deliver(session, 0, [failure, title](SupportSession& s) {
        ExpertDesk* desk = desk_of(s);
        ui_thread::guard([&] { emit desk->failed(title, failure); });
        // A 402 refusal carries the new quota figures.
        emit desk->usageChanged();
      });
    }
  });
}

void ExpertDesk::back_to_oria() {
  const QPointer<SupportSession> session(session_);
  start_worker("Back to Oria", [client = client_, session] {
    try {
      client->switch_ai();
      SupportSession::deliver(session, 0, [](SupportSession& s) {
        ExpertDesk* desk = desk_of(s);
        ui_thread::guard([desk] { emit desk->modeChanged(); });
        emit desk->reloadDue();
      });
    } catch (const std::exception& e) {
      const FailureText failure = failure_text(e);
      SupportSession::deliver(session, 0, [failure](SupportSession& s) {
        emit desk_of(s)->failed("Back to Oria", failure);
      });
    }
  });
}

std::string ExpertDesk::sender_label() const {
  return connected_ && !connected_->empty() ? *connected_ : std::string("Expert");
}

std::string ExpertDesk::chat_mode() const {
  std::string mode = client_->chat_mode();
  return mode.empty() ? "ai" : mode;
}

ExpertDesk::ModeLine ExpertDesk::mode_line(bool reconnecting, bool connecting) {
  ModeLine out;
  out.human = chat_mode() == "human";
  if (out.human) {
    expert_mode_ = true;
    // The expert actually connected, not whatever the menu shows now.
    if (connected_ && !connected_->empty()) out.expert = connected_;
  } else {
    // Back from expert to assistant: the expert connected then no longer has the conversation.
    if (expert_mode_) connected_.reset();
    expert_mode_ = false;
  }
  // Never "Online" while the poll's requests keep failing or go unanswered.
  out.link = reconnecting ? Link::Reconnecting : connecting ? Link::Connecting : Link::Online;
  return out;
}

ExpertDesk::Contact ExpertDesk::contact() const {
  Contact c;
  if (const auto profile = client_->session().contact_profile) {
    c.name = trimmed(json_util::get_text(*profile, "name"));
    c.phone = trimmed(json_util::get_text(*profile, "phone"));
    c.role = trimmed(json_util::get_text(*profile, "role"));
  }
  return c;
}

bool ExpertDesk::contact_on_record() const {
  const Contact c = contact();
  return !c.name.empty() && !c.phone.empty();
}

ExpertDesk::ContactProblem ExpertDesk::check_contact(const std::string& name,
                                                     const std::string& phone) {
  if (trimmed(name).empty() || trimmed(phone).empty()) return ContactProblem::Missing;
  // Support calls back on this number: it must be one that can be dialled.
  if (!phone_util::normalize_phone(trimmed(phone))) return ContactProblem::PhoneNotDiallable;
  return ContactProblem::None;
}

void ExpertDesk::save_contact(const std::string& name, const std::string& phone,
                              const std::string& role) {
  const QPointer<SupportSession> session(session_);
  start_worker("Save failed", [client = client_, session, name, phone, role] {
    try {
      client->save_contact_profile(name, phone, role);
      SupportSession::deliver(session, 0, [](SupportSession& s) {
        ExpertDesk* desk = desk_of(s);
        desk->contact_editing_ = false;
        emit desk->contactSaved();
      });
    } catch (const std::exception& e) {
      const FailureText failure = failure_text(e);
      SupportSession::deliver(session, 0, [failure](SupportSession& s) {
        emit desk_of(s)->failed("Save failed", failure);
      });
    }
  });
}
