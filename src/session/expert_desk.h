#pragma once
// ExpertDesk: one customer's way to a human expert and their contact details. It keeps the
// expert list (menu label -> staff id), tells the server of a choice, connects to an expert and
// back to Oria, knows which expert is connected (the name an expert's reply arrives with), works
// out the mode line, and loads, checks and saves the contact details. Failures are signalled with
// the title of the dialog the window shows for them; it shows nothing itself.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "crm/client.h"
#include "session/failure.h"

class CallDesk;
class SupportSession;

class ExpertDesk : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* PLACEHOLDER = "Select expert…";
  static constexpr const char* NO_EXPERTS = "No experts available";

  // One entry of the expert menu: its text ("Name — Title"), and the expert label it stands for
  // (empty for the placeholder and for "No experts available").
  struct Entry {
    std::string text;
    std::string label;
  };
  // What the mode line shows: who has the conversation (the expert connected, when known), and
  // whether the poll's requests are going through. The window puts it in words.
  enum class Link { Online, Connecting, Reconnecting };
  struct ModeLine {
    bool human = false;
    std::optional<std::string> expert;
    Link link = Link::Online;
  };
  struct Contact {
    std::string name, phone, role;
  };
  enum class ContactProblem { None, Missing, PhoneNotDiallable };

  ExpertDesk(std::shared_ptr<crm::CustomerCrmClient> client, SupportSession* session,
             CallDesk* calls);

  // ---- experts
  // The menu's entries from the session's expert list, the placeholder first; rebuilds the map.
  // A fresh list: who is connected, if anyone, is not known yet.
  std::vector<Entry> refresh_experts();
  const std::map<std::string, std::int64_t>& exec_map() const { return exec_map_; }
  // The staff id behind an expert label, when it has a usable one.
  std::optional<std::int64_t> staff_id_of(const std::string& label) const;
  // Tells the server of the choice; the call info and the ticket line follow it.
  void select(const std::string& label);
  // "Connect with Expert" for the expert of this label (which has a staff id).
  void connect_expert(std::int64_t staff_id, const std::string& label);
  // "Back to Oria".
  void back_to_oria();
  const std::optional<std::string>& connected_expert() const { return connected_; }
  void set_connected_expert(std::optional<std::string> label) { connected_ = std::move(label); }
  // The name an expert's reply is labelled with: the connected expert's, or "Expert".
  std::string sender_label() const;
  // The mode line for the session's chat mode and the poll's connection state. Leaving expert
  // mode forgets the connected expert.
  ModeLine mode_line(bool reconnecting, bool connecting);
  std::string chat_mode() const;

  // ---- contact details
  // The details on record, each trimmed.
  Contact contact() const;
  // Name and phone are on record: the box folds, unless the customer is editing them.
  bool contact_on_record() const;
  bool contact_editing() const { return contact_editing_; }
  void set_contact_editing(bool on) { contact_editing_ = on; }
  static ContactProblem check_contact(const std::string& name, const std::string& phone);
  // Saves the (already checked) details; contactSaved or failed("Save failed").
  void save_contact(const std::string& name, const std::string& phone, const std::string& role);

 signals:
  // The server brought a ticket with a number (the session's ticket).
  void ticketChanged();
  // A hand-off went through: the mode line and usage are to be drawn again, then a full reload.
  void modeChanged();
  void reloadDue();
  // A refusal brought new quota figures.
  void usageChanged();
  void contactSaved();
  void failed(const std::string& title, const FailureText& failure);

 private:
  template <class Work>
  void start_worker(const std::string& title, Work work);

  std::shared_ptr<crm::CustomerCrmClient> client_;
  SupportSession* session_;
  CallDesk* calls_;
  std::map<std::string, std::int64_t> exec_map_;  // expert label -> staff id
  std::optional<std::string> connected_;          // the expert whose Connect succeeded
  bool expert_mode_ = false;                      // the last mode line was an expert's
  bool contact_editing_ = false;
};
