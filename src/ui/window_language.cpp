// The window's language: the header menu's "Language" and setting every text again on a switch.
#include <QActionGroup>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>

#include "ui/accessibility.h"
#include "ui/customer_chat.h"
#include "ui/language.h"
#include "ui/theme.h"
#include "ui/ui_text.h"
#include "core/user_prefs.h"

void CustomerChatApp::_install_language_menu() {
  _language_menu = header_menu->addMenu(UiText::tr("Language"));
  _language_menu->setObjectName(QStringLiteral("language_menu"));
  auto* group = new QActionGroup(_language_menu);
  group->setExclusive(true);
  const auto add = [this, group](const QString& text, language::Choice choice, const char* name) {
    QAction* a = _language_menu->addAction(text);
    a->setObjectName(QLatin1String(name));
    a->setCheckable(true);
    a->setData(QString::fromStdString(language::key_of(choice)));
    a->setChecked(language::current_choice() == choice);
    group->addAction(a);
    connect(a, &QAction::triggered, this, [this, choice] {
      if (prefs) prefs->set(user_prefs::LANGUAGE, language::key_of(choice));
      language::apply(choice);
    });
  };
  add(UiText::tr("System"), language::Choice::System, "language_system_action");
  // Each language by its own name, whatever the window's language is.
  add(QStringLiteral("English"), language::Choice::English, "language_english_action");
  add(QStringLiteral("العربية"), language::Choice::Arabic, "language_arabic_action");
}

void CustomerChatApp::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) _retranslate();
}

void CustomerChatApp::_retranslate() {
  // Texts made whole from a source, and bound ones; then those with figures or names in them.
  ui_text::retranslate(this);
  accessibility::name_main_window(this);
  if (_language_menu) {
    for (QAction* a : _language_menu->actions())
      a->setChecked(a->data().toString().toStdString() == language::key_of(language::current_choice()));
  }
  if (!_chat_built || _screens->currentWidget() != chat_frame) return;
  if (exec_menu && exec_menu->count() > 0 && exec_menu->itemData(0).isNull())
    exec_menu->setItemText(0, UiText::tr("Select expert…"));
  _update_mode_ui();
  _update_call_button();
  _refresh_usage_lines();
  // The contact box's summary and its link; what the customer is typing there stays.
  if (!_experts().contact_editing()) _refresh_contact_ui();
  if (_contact_edit_link)
    _contact_edit_link->setText(QStringLiteral("<a href=\"edit\" style=\"color:%1;\">%2</a>")
                                    .arg(QLatin1String(theme::ACCENT), UiText::tr("Edit")));
  // Day separators, times and the bubbles' own buttons are drawn in the language.
  _rerender_conversation();
}
