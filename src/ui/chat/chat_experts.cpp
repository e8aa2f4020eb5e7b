// Expert hand-off and contact details: the expert menu, connecting to an expert, the mode line,
// the in-app call button, the contact box and the ticket link.
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVariant>

#include "ui/ui_text.h"
#include "ui/session_texts.h"
#include "ui/chat/chat_ui.h"
#include "ui/customer_chat.h"
#include "ui/accessibility.h"
#include "ui/announcer.h"
#include "ui/theme.h"
#include "ui/window_style.h"
#include "core/text_util.h"

using ui_thread::run_on_ui;

namespace {

// The menu's two entries that stand for no one, in the window's language (session_texts.cpp).
#define PLACEHOLDER QCoreApplication::translate(ui_text::CONTEXT, ExpertDesk::PLACEHOLDER)
#define NO_EXPERTS QCoreApplication::translate(ui_text::CONTEXT, ExpertDesk::NO_EXPERTS)
constexpr const char* FLASH_COLOUR = "#0D6E62";
constexpr int FLASH_MS = 1200;
#define PHONE_PROBLEM UiText::tr("Please enter a mobile number we can call back, with at least 7 digits.")
constexpr const char* PROBLEM_COLOUR = "#F28B82";  // light red, readable on the box's dark ground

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
  return _experts().staff_id_of(_exec_choice());
}

void CustomerChatApp::_refresh_exec_menu() {
  const std::vector<ExpertDesk::Entry> entries = _experts().refresh_experts();
  const QSignalBlocker block(exec_menu);
  exec_menu->clear();
  for (const ExpertDesk::Entry& entry : entries) {
    // An entry for no one is the window's own text; an expert's is the server's.
    exec_menu->addItem(entry.label.empty() ? session_texts::translate(entry.text) : QString::fromStdString(entry.text),
                       entry.label.empty() ? QVariant() : QVariant(QString::fromStdString(entry.label)));
  }
  exec_menu->setCurrentIndex(0);
  exec_var = PLACEHOLDER;
}

void CustomerChatApp::_on_exec_selected(const std::string& choice) {
  const QString q = QString::fromStdString(choice);
  if (q == PLACEHOLDER || q == NO_EXPERTS) return;
  // The server is told of every choice, in expert mode too: a later in-app call rings the expert
  // it knows of. Who has the conversation changes only with "Connect with Expert".
  _experts().select(_exec_label_of(choice));
}

void CustomerChatApp::_request_human() {
  const auto id = _chosen_exec_id();
  if (!id) {
    dialogs->info(this, QT_TRANSLATE_NOOP("UiText", "Connect with Expert"),
                  QT_TRANSLATE_NOOP("UiText", "Please select a support expert from the dropdown first."));
    return;
  }
  _experts().connect_expert(*id, _exec_choice());
}

void CustomerChatApp::_back_to_oria() { _experts().back_to_oria(); }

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
  const ExpertDesk::ModeLine mode = _experts().mode_line(_poll().reconnecting(), _poll().overdue());
  std::string line;
  if (mode.human) {
    _show_expert_panel();
    line = mode.expert ? UiText::tr("Expert").toStdString() + " · " + text_util::isolate(*mode.expert) : UiText::tr("Expert").toStdString();
  } else {
    _hide_expert_panel();
    line = "Oria · " + UiText::tr("Online").toStdString();
  }
  // Never claim "Online" while the poll's requests keep failing or go unanswered, nor while
  // messages wait for the link.
  // The header has room for a few words only; what the offline state means is the line's tooltip
  // (and its description for a screen reader).
  const QString offline_hint =
      _outbox()->has_queued() ? UiText::tr("Messages will be sent when the connection is back") : QString();
  if (mode_label->toolTip() != offline_hint) {
    mode_label->setToolTip(offline_hint);
    mode_label->setAccessibleDescription(offline_hint);
  }
  if (_outbox()->has_queued()) {
    line = (mode.human ? line : "Oria") + " · " + UiText::tr("Offline").toStdString();
  } else if (mode.link == ExpertDesk::Link::Reconnecting) {
    line = (mode.human ? line : "Oria") + " · " + UiText::tr("Reconnecting…").toStdString();
  } else if (mode.link == ExpertDesk::Link::Connecting) {
    line = (mode.human ? line : "Oria") + " · " + UiText::tr("Connecting…").toStdString();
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
  const ExpertDesk::Contact contact = _experts().contact();
  const std::string& name = contact.name;
  const std::string& phone = contact.phone;
  const std::string& role = contact.role;
  // On record, the box folds to its one-line summary with an "Edit" link, unless the customer is
  // editing the details again.
  const bool folded = _experts().contact_on_record() && !_experts().contact_editing();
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
  if (_experts().contact_editing()) {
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
  switch (ExpertDesk::check_contact(name, phone)) {
    case ExpertDesk::ContactProblem::Missing:
      dialogs->info(this, QT_TRANSLATE_NOOP("UiText", "Your details"), QT_TRANSLATE_NOOP("UiText", "Please enter at least your name and mobile number."));
      return;
    case ExpertDesk::ContactProblem::PhoneNotDiallable:
      _show_contact_problem(PHONE_PROBLEM);
      contact_phone_entry->setFocus();
      return;
    case ExpertDesk::ContactProblem::None:
      break;
  }
  _experts().save_contact(name, phone, role);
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
  _experts().set_contact_editing(true);
  // The entries start from what is on record.
  const ExpertDesk::Contact contact = _experts().contact();
  contact_name_entry->setText(QString::fromStdString(contact.name));
  contact_phone_entry->setText(QString::fromStdString(contact.phone));
  contact_role_entry->setText(QString::fromStdString(contact.role));
  _refresh_contact_ui();
  contact_name_entry->setFocus();
}

void CustomerChatApp::_install_expert_extras() {
  // "Back to Oria": shown in the expert row while an expert has the conversation.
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
