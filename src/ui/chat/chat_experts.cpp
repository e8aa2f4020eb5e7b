// Expert hand-off and contact details: the expert menu, connecting to an expert, the mode line,
// the in-app call button, the contact box and the ticket link.
#include <QComboBox>
#include "ui/ui_text.h"
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVariant>

#include "ui/chat/chat_ui.h"
#include "ui/customer_chat.h"
#include "ui/window_post.h"
#include "ui/accessibility.h"
#include "ui/announcer.h"
#include "ui/theme.h"
#include "ui/window_style.h"
#include "core/phone_util.h"
#include "core/text_util.h"

using ui_thread::run_in_background;
using ui_thread::run_on_ui;

namespace {

#define PLACEHOLDER UiText::tr("Select expert…")
#define NO_EXPERTS UiText::tr("No experts available")
constexpr const char* FLASH_COLOUR = "#0D6E62";
constexpr int FLASH_MS = 1200;
#define PHONE_PROBLEM UiText::tr("Please enter a mobile number we can call back, with at least 7 digits.")
constexpr const char* PROBLEM_COLOUR = "#F28B82";  // light red, readable on the box's dark ground

std::string trimmed(const std::string& s) {
  return QString::fromStdString(s).trimmed().toStdString();
}

using window_post::post;

// Runs a worker; when no thread can be started, reports it like any other failure of the flow.
template <class Work>
void start_worker(CustomerChatApp* w, const std::string& title, Work work) {
  if (!run_in_background(std::move(work))) {
    w->dialogs->error(w, title, QT_TRANSLATE_NOOP("UiText", "Could not start a background task."));
  }
}

}  // namespace

// Entries show the expert's title beside the name; the label an entry stands for is its data.
std::string CustomerChatApp::_exec_choice() const {
  if (!exec_menu) return {};
  const QVariant label = exec_menu->currentData();
  return (label.isValid() ? label.toString() : exec_menu->currentText()).toStdString();
}

std::string CustomerChatApp::_exec_label_of(const std::string& entry) const {
  const int at = exec_menu ? exec_menu->findText(QString::fromStdString(entry)) : -1;
  const QVariant label = at >= 0 ? exec_menu->itemData(at) : QVariant();
  return label.isValid() ? label.toString().toStdString() : entry;
}

std::optional<std::int64_t> CustomerChatApp::_chosen_exec_id() const {
  auto it = _exec_map().find(_exec_choice());
  if (it == _exec_map().end() || it->second == 0) return std::nullopt;
  return it->second;
}

void CustomerChatApp::_refresh_exec_menu() {
  QStringList entries{PLACEHOLDER};
  QStringList labels{QString()};
  _exec_map().clear();
  // A fresh sign-in: who is connected, if anyone, is not known to this window.
  _connected_expert().reset();
  const Json executives = crm->session().executives;
  if (executives.is_array()) {
    for (const Json& ex : executives) {
      std::string label = json_util::get_text(ex, "name");
      if (label.empty()) {
        const std::string id_text = json_util::get_text(ex, "staff_user_id");
        label = id_text.empty() ? UiText::tr("Executive").toStdString() : UiText::tr("Executive %1").arg(QString::fromStdString(text_util::isolate(id_text))).toStdString();
      }
      const std::string title = trimmed(json_util::get_text(ex, "title"));
      entries << QString::fromStdString(title.empty() ? label : label + " — " + title);
      labels << QString::fromStdString(label);
      // A later expert with the same label takes the label over; one without a usable staff id
      // is listed but stands for no one.
      const Json* id = json_util::find(ex, "staff_user_id");
      const auto staff_id = id ? json_util::to_id(*id) : std::nullopt;
      if (staff_id && *staff_id != 0) {
        _exec_map()[label] = *staff_id;
      } else {
        _exec_map().erase(label);
      }
    }
  }
  if (entries.size() == 1) entries << NO_EXPERTS;
  const QSignalBlocker block(exec_menu);
  exec_menu->clear();
  for (int i = 0; i < entries.size(); ++i)
    exec_menu->addItem(entries[i], i < labels.size() && !labels[i].isEmpty() ? QVariant(labels[i]) : QVariant());
  exec_menu->setCurrentIndex(0);
  exec_var = PLACEHOLDER;
}

void CustomerChatApp::_on_exec_selected(const std::string& choice) {
  const QString q = QString::fromStdString(choice);
  if (q == PLACEHOLDER || q == NO_EXPERTS) return;
  // The server is told of every choice, in expert mode too: a later in-app call rings the expert
  // it knows of. Who has the conversation changes only with QT_TRANSLATE_NOOP("UiText", "Connect with Expert").
  auto it = _exec_map().find(_exec_label_of(choice));
  if (it == _exec_map().end() || it->second == 0) return;
  const std::int64_t id = it->second;
  const QPointer<SupportSession> self = _session_ref();
  start_worker(this, QT_TRANSLATE_NOOP("UiText", "Executive"),
               [client = crm, slot = _call_info(), fallback = _call_info_from_settings(), self,
                window = QPointer<QObject>(this), id] {
                 try {
                   client->select_executive(id);
                   _load_call_info_into(client, slot, fallback, window);
                   const auto ticket = client->session().ticket;
                   if (ticket && json_util::is_set(*ticket, "ticket_number")) {
                     const std::string line =
                         UiText::tr("Support ticket: %1 (%2)")
                             .arg(QString::fromStdString(text_util::isolate(json_util::get_text(*ticket, "ticket_number"))),
                                  QString::fromStdString(text_util::isolate(json_util::get_text(
                                      *ticket, "status", UiText::tr("Open", "ticket status").toStdString()))))
                             .toStdString();
                     post(self, [line](CustomerChatApp* w) {
                       w->ticket_label->setText(QString::fromStdString(line));
                     });
                   }
                 } catch (const std::exception& e) {
                   const FailureText failure = failure_text(e);
                   post(self, [failure](CustomerChatApp* w) {
                     show_failure(*w->dialogs, w, QT_TRANSLATE_NOOP("UiText", "Executive"), failure);
                   });
                 }
               });
}

void CustomerChatApp::_request_human() {
  const auto id = _chosen_exec_id();
  if (!id) {
    dialogs->info(this, QT_TRANSLATE_NOOP("UiText", "Connect with Expert"),
                  QT_TRANSLATE_NOOP("UiText", "Please select a support expert from the dropdown first."));
    return;
  }
  const QPointer<SupportSession> self = _session_ref();
  // The header names the expert of this press, whatever the menu shows by the time it answers.
  const std::string label = _exec_choice();
  start_worker(this, QT_TRANSLATE_NOOP("UiText", "Connect with Expert"), [client = crm, self, id = *id, label] {
    try {
      client->request_human(id);
      // A hand-off uses up an expert chat, and its answer carries no figures: fetch them, so the
      // usage line does not stay one too high until the next message.
      try {
        client->refresh_usage();
      } catch (...) {
        // The next send or upload brings the figures anyway.
      }
      post(self, [label](CustomerChatApp* w) {
        w->_connected_expert() = label;
        w->_after_mode_change();
      });
      post(self, [](CustomerChatApp* w) { w->_load_all_messages(); });
    } catch (const std::exception& e) {
      const FailureText failure = failure_text(e);
      // Only a refusal for quota (402) is a support limit; anything else is a failed connect.
      const auto* crm_error = dynamic_cast<const crm::CrmError*>(&e);
      const char* title = crm_error && crm_error->status() == 402 ? QT_TRANSLATE_NOOP("UiText", "Support limit") : QT_TRANSLATE_NOOP("UiText", "Connect with Expert");
      post(self, [failure, title](CustomerChatApp* w) { show_failure(*w->dialogs, w, title, failure); });
      // A 402 refusal carries the new quota figures.
      post(self, [](CustomerChatApp* w) { w->_refresh_usage_lines(); });
    }
  });
}

void CustomerChatApp::_back_to_oria() {
  const QPointer<SupportSession> self = _session_ref();
  start_worker(this, QT_TRANSLATE_NOOP("UiText", "Back to Oria"), [client = crm, self] {
    try {
      client->switch_ai();
      post(self, [](CustomerChatApp* w) { w->_after_mode_change(); });
      post(self, [](CustomerChatApp* w) { w->_load_all_messages(); });
    } catch (const std::exception& e) {
      const FailureText failure = failure_text(e);
      post(self, [failure](CustomerChatApp* w) { show_failure(*w->dialogs, w, QT_TRANSLATE_NOOP("UiText", "Back to Oria"), failure); });
    }
  });
}

std::string CustomerChatApp::_expert_sender_label() const {
  return _connected_expert() && !_connected_expert()->empty() ? *_connected_expert() : UiText::tr("Expert").toStdString();
}

void CustomerChatApp::_prompt_connect_expert() {
  try {
    if (!_connect_btn_style) _connect_btn_style = connect_expert_btn->styleSheet();
    connect_expert_btn->setStyleSheet(
        *_connect_btn_style +
        QStringLiteral("\nQPushButton { background-color: %1; }").arg(QLatin1String(FLASH_COLOUR)));
    QPointer<QObject> self(this);
    run_on_ui(self, FLASH_MS, [self] {
      auto* w = qobject_cast<CustomerChatApp*>(self.data());
      if (!w || !w->_connect_btn_style) return;
      // The button's own style has the ACCENT fill.
      w->connect_expert_btn->setStyleSheet(*w->_connect_btn_style);
      w->_connect_btn_style.reset();
    });
  } catch (...) {
    // The flash is decoration; a widget that is already gone is fine.
  }
  dialogs->info(
      this, QT_TRANSLATE_NOOP("UiText", "Connect with Expert"),
      QT_TRANSLATE_NOOP("UiText", "Choose a support expert from the list, then tap 'Connect with Expert' on the right."));
}

void CustomerChatApp::_after_mode_change() {
  _update_mode_ui();
  _refresh_usage_lines();
}

void CustomerChatApp::_update_mode_ui() {
  std::string mode = crm->chat_mode();
  if (mode.empty()) mode = "ai";
  std::string line;
  if (mode == "human") {
    _show_expert_panel();
    // The expert actually connected, not whatever the menu shows now.
    line = _connected_expert() && !_connected_expert()->empty() ? UiText::tr("Expert").toStdString() + " · " + text_util::isolate(*_connected_expert()) : UiText::tr("Expert").toStdString();
  } else {
    _hide_expert_panel();
    line = "Oria · " + UiText::tr("Online").toStdString();
  }
  // Never claim "Online" while the poll's requests keep failing or go unanswered.
  if (_poll_failed_ticks() >= 2) {
    line = (mode == "human" ? line : "Oria") + " · " + UiText::tr("Reconnecting…").toStdString();
  } else if (_poll_overdue()) {
    line = (mode == "human" ? line : "Oria") + " · " + UiText::tr("Connecting…").toStdString();
  }
  const QString text = QString::fromStdString(line);
  // Each tick redraws the line; only a change ("· Reconnecting…", back online, an expert) is news.
  if (text != mode_label->text()) announcer::set_status_text(mode_label, text, _announcer);
  // Every tick: the server may change the figures or the mode at any time.
  _update_quota_banner();
}

void CustomerChatApp::_show_expert_panel() {
  if (_expert_panel_shown) return;
  _expert_panel_shown = true;
  // Right after the call button.
  _call_row_layout->insert_widget(_call_row_layout->indexOf(_call_btn) + 1, app_call_exec_btn);
  app_call_exec_btn->show();
  // The way back is at hand in the expert row.
  if (_back_to_oria_btn) _back_to_oria_btn->show();
}

void CustomerChatApp::_hide_expert_panel() {
  if (!_expert_panel_shown) return;
  _expert_panel_shown = false;
  const int at = _call_row_layout->indexOf(app_call_exec_btn);
  if (at >= 0) delete _call_row_layout->takeAt(at);  // the button's item (the widget stays)
  app_call_exec_btn->hide();
  if (_back_to_oria_btn) _back_to_oria_btn->hide();
  _connected_expert().reset();
  // Back from expert to assistant: the old choice no longer stands. In assistant mode a choice
  // otherwise stays, so that "pick, then Connect" works across poll ticks.
  const QSignalBlocker block(exec_menu);
  exec_menu->setCurrentIndex(0);
  exec_var = exec_menu->currentText();
}

void CustomerChatApp::_show_contact_problem(const QString& text) {
  if (!contact_saved_label->property("normal_style").isValid())
    contact_saved_label->setProperty("normal_style", contact_saved_label->styleSheet());
  contact_saved_label->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(QLatin1String(PROBLEM_COLOUR)));
  contact_saved_label->setText(text);
  contact_phone_entry->setAccessibleDescription(text);
  if (_announcer) _announcer->announce(text);
}

void CustomerChatApp::_refresh_contact_ui() {
  if (const QVariant normal = contact_saved_label->property("normal_style"); normal.isValid()) {
    contact_saved_label->setStyleSheet(normal.toString());
    contact_saved_label->setProperty("normal_style", QVariant());
    contact_phone_entry->setAccessibleDescription(QString());
  }
  std::string name, phone, role;
  if (const auto profile = crm->session().contact_profile) {
    name = trimmed(json_util::get_text(*profile, "name"));
    phone = trimmed(json_util::get_text(*profile, "phone"));
    role = trimmed(json_util::get_text(*profile, "role"));
  }
  // On record, the box folds to its one-line summary with an "Edit" link, unless the customer is
  // editing the details again.
  const bool on_record = !name.empty() && !phone.empty();
  const bool folded = on_record && !_contact_editing();
  contact_name_entry->setVisible(!folded);
  contact_phone_entry->setVisible(!folded);
  contact_role_entry->setVisible(!folded);
  _contact_save_btn->setVisible(!folded);
  if (_contact_heading) _contact_heading->setVisible(!folded);
  if (_contact_edit_link) _contact_edit_link->setVisible(folded);
  // The padding of the hidden heading and entries goes with them, so the folded box is one line.
  if (auto* grid = qobject_cast<QGridLayout*>(contact_frame->layout())) {
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < grid->columnCount(); ++column) {
        QLayoutItem* item = grid->itemAtPosition(row, column);
        QLayout* cell = item ? item->layout() : nullptr;
        if (!cell) continue;
        if (folded) {
          if (!cell->property("unfolded_margins").isValid())
            cell->setProperty("unfolded_margins", QVariant::fromValue(cell->contentsMargins()));
          // The summary line keeps its side margins and sits in the middle of the folded box.
          const QMargins m = cell->property("unfolded_margins").value<QMargins>();
          cell->setContentsMargins(row == 2 ? QMargins(m.left(), 4, m.right(), 4) : QMargins());
        } else if (cell->property("unfolded_margins").isValid()) {
          cell->setContentsMargins(cell->property("unfolded_margins").value<QMargins>());
        }
      }
    }
  }
  contact_frame->show();
  if (folded) {
    std::string summary = UiText::tr("Saved: ").toStdString() + text_util::isolate(name) + " · " + text_util::isolate(phone);
    if (!role.empty()) summary += " · " + text_util::isolate(role);
    contact_saved_label->setText(QString::fromStdString(summary));
    return;
  }
  if (_contact_editing()) {
    ui_text::set_text(contact_saved_label, QT_TRANSLATE_NOOP("UiText", "Change your details, then press Save."));
    return;
  }
  const auto fill = [](QLineEdit* entry, const std::string& value) {
    if (!value.empty() && entry->text().trimmed().isEmpty())
      entry->setText(QString::fromStdString(value));
  };
  fill(contact_name_entry, name);
  fill(contact_phone_entry, phone);
  fill(contact_role_entry, role);
  contact_saved_label->setText(
      UiText::tr("You can also share your details by replying in chat."));
}

void CustomerChatApp::_save_contact_profile() {
  const std::string name = contact_name_entry->text().trimmed().toStdString();
  const std::string phone = contact_phone_entry->text().trimmed().toStdString();
  const std::string role = contact_role_entry->text().trimmed().toStdString();
  if (name.empty() || phone.empty()) {
    dialogs->info(this, QT_TRANSLATE_NOOP("UiText", "Your details"), QT_TRANSLATE_NOOP("UiText", "Please enter at least your name and mobile number."));
    return;
  }
  // Support calls back on this number: it must be one that can be dialled.
  if (!phone_util::normalize_phone(phone)) {
    _show_contact_problem(PHONE_PROBLEM);
    contact_phone_entry->setFocus();
    return;
  }
  const QPointer<SupportSession> self = _session_ref();
  start_worker(this, QT_TRANSLATE_NOOP("UiText", "Save failed"), [client = crm, self, name, phone, role] {
    try {
      client->save_contact_profile(name, phone, role);
      post(self, [](CustomerChatApp* w) {
        w->_contact_editing() = false;
        w->_refresh_contact_ui();
      });
    } catch (const std::exception& e) {
      const FailureText failure = failure_text(e);
      post(self, [failure](CustomerChatApp* w) { show_failure(*w->dialogs, w, QT_TRANSLATE_NOOP("UiText", "Save failed"), failure); });
    }
  });
}

void CustomerChatApp::_open_ticket() {
  const auto ticket = crm->session().ticket;
  const std::string url = ticket ? json_util::get_text(*ticket, "url") : std::string();
  if (url.empty()) {
    // Only a ticket the server has named is on its way to a page.
    const bool named = ticket && json_util::is_set(*ticket, "ticket_number");
    dialogs->info(this, QT_TRANSLATE_NOOP("UiText", "Ticket"),
                  named ? QT_TRANSLATE_NOOP("UiText", "Support ticket is being created on the server.")
                        : QT_TRANSLATE_NOOP("UiText", "No ticket yet."));
    return;
  }
  // Only a web page (or a harmless local file) is opened; nothing from the server is run.
  chat_ui::open_chat_link(this, url, opener.get(), dialogs.get());
}

void CustomerChatApp::_edit_contact_details() {
  _contact_editing() = true;
  // The entries start from what is on record.
  if (const auto profile = crm->session().contact_profile) {
    contact_name_entry->setText(QString::fromStdString(trimmed(json_util::get_text(*profile, "name"))));
    contact_phone_entry->setText(QString::fromStdString(trimmed(json_util::get_text(*profile, "phone"))));
    contact_role_entry->setText(QString::fromStdString(trimmed(json_util::get_text(*profile, "role"))));
  }
  _refresh_contact_ui();
  contact_name_entry->setFocus();
}

void CustomerChatApp::_install_expert_extras() {
  // QT_TRANSLATE_NOOP("UiText", "Back to Oria"): shown in the expert row while an expert has the conversation.
  _back_to_oria_btn = new window_style::SizedButton(UiText::tr("Back to Oria"), 0, 34, exec_row);
  _back_to_oria_btn->setObjectName(QStringLiteral("back_to_oria_btn"));
  _back_to_oria_btn->setCursor(Qt::PointingHandCursor);
  _back_to_oria_btn->setStyleSheet(window_style::button_style(theme::BG, theme::BUBBLE_THEM));
  _back_to_oria_btn->hide();
  if (auto* flow = dynamic_cast<FlowLayout*>(exec_row->layout())) flow->add_widget(_back_to_oria_btn);
  QObject::connect(_back_to_oria_btn, &QPushButton::clicked, this,
                   ui_thread::guarded([this](bool) { _back_to_oria(); }));

  // The folded contact box's "Edit" link, reached with Tab and opened with Enter or Space. It is
  // read as a link: the interface that says so is chosen when the label first names itself (as
  // its text is set), so the factory is in place and the label a keyboard link by then.
  accessibility::install_interfaces();
  _contact_edit_link = new QLabel(contact_frame);
  _contact_edit_link->setObjectName(QStringLiteral("contact_edit_link"));
  _contact_edit_link->setTextFormat(Qt::RichText);
  _contact_edit_link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  _contact_edit_link->setFocusPolicy(Qt::TabFocus);
  _contact_edit_link->setText(
      QStringLiteral("<a href=\"edit\" style=\"color:%1;\">%2</a>").arg(QLatin1String(theme::ACCENT), UiText::tr("Edit")));
  _contact_edit_link->setFont(window_style::px_font(10));
  _contact_edit_link->hide();
  if (auto* grid = qobject_cast<QGridLayout*>(contact_frame->layout())) {
    grid->addLayout(window_style::padded(_contact_edit_link, 0, 0, 8, 6, Qt::AlignLeft), 2, 4);
  }
  // The inline problem goes once the number is being corrected.
  QObject::connect(contact_phone_entry, &QLineEdit::textEdited, this, ui_thread::guarded([this](const QString&) {
                     if (contact_saved_label->property("normal_style").isValid()) _refresh_contact_ui();
                   }));
  QObject::connect(_contact_edit_link, &QLabel::linkActivated, this,
                   ui_thread::guarded([this](const QString&) { _edit_contact_details(); }));
}
