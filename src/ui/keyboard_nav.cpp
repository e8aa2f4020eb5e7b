#include "ui/keyboard_nav.h"
#include "ui/ui_text.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QStackedWidget>

#include "ui/accessibility.h"
#include "ui/announcer.h"
#include "ui/chat/chat_row.h"
#include "ui/chat/chat_ui.h"
#include "ui/customer_chat.h"
#include "ui/calls/incoming_call_panel.h"
#include "ui/chat/new_messages_button.h"
#include "ui/screen_order.h"
#include "ui/text_scale.h"
#include "ui/window_style.h"
#include "core/user_prefs.h"

namespace {

bool is_bubble(const QObject* o) {
  const QString n = o->objectName();
  return n == QLatin1String("chat_bubble_in") || n == QLatin1String("chat_bubble_out") ||
         n == QLatin1String("chat_system_pill");
}

bool is_enter(const QKeyEvent* e) {
  return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
         !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier));
}

// The row a bubble belongs to.
chat_ui::ChatRow* row_of(QWidget* bubble) { return dynamic_cast<chat_ui::ChatRow*>(bubble->parentWidget()); }

// The web links of a message's text, in reading order, as the text shows them.
QStringList links_of(QWidget* bubble) {
  chat_ui::ChatRow* row = row_of(bubble);
  if (!row || !row->body() || !row->body()->has_links()) return {};
  static const QRegularExpression link(QStringLiteral(R"(\bhttps?://[^\s<>"']+)"),
                                       QRegularExpression::CaseInsensitiveOption);
  QStringList out;
  auto it = link.globalMatch(row->body_text());
  while (it.hasNext()) {
    QString url = it.next().captured(0);
    // Sentence punctuation right after a link is not part of it.
    while (!url.isEmpty() && QStringLiteral(".,;:!?)]}").contains(url.back())) url.chop(1);
    if (url.size() > QStringLiteral("https://").size()) out << url;
  }
  return out;
}

// Which link of a focused message Tab has reached (-1: the message itself).
constexpr const char* LINK_INDEX = "velto_link_index";

QWidget* bubble_of(QWidget* w) {
  for (QWidget* p = w; p; p = p->parentWidget())
    if (is_bubble(p)) return p;
  return nullptr;
}

}  // namespace

KeyboardNav::KeyboardNav(CustomerChatApp* app) : QObject(app), _app(app) {
  qApp->installEventFilter(this);
  _ring = new accessibility::FocusRing(app);
  app->chat_frame->installEventFilter(this);
  app->login_frame->installEventFilter(this);

  auto shortcut = [this](const QKeySequence& keys, auto fn) {
    auto* s = new QShortcut(keys, _app);
    QObject::connect(s, &QShortcut::activated, this, fn);
  };
  shortcut(QKeySequence(QStringLiteral("Ctrl+L")), [this] { focus_entry(); });
  shortcut(QKeySequence(QStringLiteral("Ctrl+M")), [this] { _app->_minimize_to_dock(); });
  install_text_size_actions();

  // Where focus goes after a press that moves it away or leaves it on a disabled button.
  QObject::connect(app->send_btn, &QPushButton::clicked, this, [this](bool) { _app->msg_entry->setFocus(); });
  QObject::connect(app->_start_btn, &QPushButton::clicked, this, [this](bool) {
    if (_app->login_entry->text().trimmed().isEmpty()) _app->login_entry->setFocus();
  });
  // A focused control deleted outright (no hide first) leaves the window with no focus at all:
  // the keys go to the message entry once the deletion is over.
  QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    if (now || !old || old->window() != _app) return;
    ui_thread::run_on_ui(this, 0, [self = QPointer<KeyboardNav>(this)] {
      if (!self || QApplication::focusWidget() || QApplication::activeWindow() != self->_app) return;
      if (self->_app->chat_frame->isVisible()) self->_app->msg_entry->setFocus(Qt::OtherFocusReason);
    });
  });
  for (QLineEdit* e : {app->contact_name_entry, app->contact_phone_entry, app->contact_role_entry})
    QObject::connect(e, &QLineEdit::returnPressed, this,
                     ui_thread::guarded([this] { _app->_save_contact_profile(); }));

  const int saved = user_prefs::Preferences().get_int(user_prefs::TEXT_SCALE, 100);
  _scale = std::clamp(saved, SCALE_MIN, SCALE_MAX);
  if (_scale != 100) set_text_scale(_scale);
}

KeyboardNav::~KeyboardNav() { qApp->removeEventFilter(this); }

void KeyboardNav::install_text_size_actions() {
  _scaler = new text_scale::WindowScaler(_app);
  // Ctrl+= is Ctrl++ without Shift on most layouts. One action holds both: two shortcuts with the
  // same keys would make each other ambiguous, and neither would fire.
  auto zoom_in = QKeySequence::keyBindings(QKeySequence::ZoomIn);
  if (!zoom_in.contains(QKeySequence(QStringLiteral("Ctrl+=")))) zoom_in << QKeySequence(QStringLiteral("Ctrl+="));
  // The actions live on the window, so the keys work with the menu closed; the menu shows them
  // with their keys.
  QMenu* menu = _app->header_menu->addMenu(UiText::tr("Text size"));
  menu->setObjectName(QStringLiteral("text_size_menu"));
  auto action = [&](const QString& text, const char* name, const QList<QKeySequence>& keys, auto fn) {
    auto* a = new QAction(text, _app);
    a->setObjectName(QLatin1String(name));
    a->setShortcuts(keys);
    a->setShortcutContext(Qt::WindowShortcut);
    _app->addAction(a);
    menu->addAction(a);
    QObject::connect(a, &QAction::triggered, this, fn);
  };
  action(UiText::tr("Larger"), "text_larger_action", zoom_in, [this] { set_text_scale(_scale + SCALE_STEP); });
  action(UiText::tr("Smaller"), "text_smaller_action", QKeySequence::keyBindings(QKeySequence::ZoomOut),
         [this] { set_text_scale(_scale - SCALE_STEP); });
  action(UiText::tr("Reset"), "text_reset_action", {QKeySequence(QStringLiteral("Ctrl+0"))},
         [this] { set_text_scale(100); });
}

void KeyboardNav::set_text_scale(int percent) {
  percent = std::clamp(percent, SCALE_MIN, SCALE_MAX);
  const bool changed = percent != _app->messages_box->property(text_scale::PROPERTY).toInt();
  _scale = percent;
  // The chat list scales its bubbles itself (they are drawn again below); everything else in the
  // window (header, rows of buttons, labels, tray, banners, the entry) follows the scaler.
  _app->messages_box->setProperty(text_scale::PROPERTY, percent);
  _scaler->set_percent(percent);
  // The header keeps its 52 px unless the title no longer fits in it.
  _app->_header->setFixedHeight(std::max(52, _app->header_title->sizeHint().height() + 24));
  // Read afresh before writing: the file holds other features' choices, which may have changed
  // since this window started.
  user_prefs::Preferences prefs;
  if (prefs.get_int(user_prefs::TEXT_SCALE, 100) != percent) prefs.set(user_prefs::TEXT_SCALE, percent);
  // The bubbles are measured once when drawn: draw the conversation again at the new size, from
  // what the window holds (no download, so a failing server cannot empty the view).
  if (changed && _app->chat_frame->isVisible()) _app->_rerender_conversation();
}

bool KeyboardNav::owns(const QWidget* w) const {
  for (const QWidget* p = w; p; p = p->parentWidget())
    if (p == _app) return true;
  return false;
}

QList<QWidget*> KeyboardNav::bubbles() const {
  QList<QWidget*> out;
  for (QWidget* row : _app->messages_box->rows())
    for (QWidget* child : row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (is_bubble(child)) out.append(child);
  return out;
}

void KeyboardNav::focus_bubble(int index) {
  const QList<QWidget*> all = bubbles();
  if (all.isEmpty()) return;
  QWidget* b = all.at(std::clamp(index, 0, static_cast<int>(all.size()) - 1));
  // The customer's own move: a view held where they had scrolled back to follows it.
  const auto show = [&] { _app->messages_box->ensureWidgetVisible(b, 0, 8); };
  if (_app->_new_messages) {
    _app->_new_messages->customer_scroll(show);
  } else {
    show();
  }
  b->setFocus(Qt::OtherFocusReason);
}

void KeyboardNav::adopt_chat_widget(QWidget* w) {
  // Reached with the arrow keys from the conversation, not with Tab (a long conversation would
  // be a long row of Tab stops).
  if (is_bubble(w)) w->setFocusPolicy(Qt::ClickFocus);
}

bool KeyboardNav::step_link(QWidget* bubble, int step) {
  const QStringList links = links_of(bubble);
  const int at = bubble->property(LINK_INDEX).isValid() ? bubble->property(LINK_INDEX).toInt() : -1;
  const int next = at + step;
  if (links.isEmpty() || next < 0 || next >= links.size()) {
    bubble->setProperty(LINK_INDEX, QVariant());
    bubble->setAccessibleDescription(QString());
    return false;
  }
  bubble->setProperty(LINK_INDEX, next);
  const QString said = UiText::tr("Link %1 of %2: %3").arg(next + 1).arg(links.size()).arg(links.at(next));
  bubble->setAccessibleDescription(said);
  if (_app->_announcer) _app->_announcer->announce(said);
  return true;
}

void KeyboardNav::order_picker() {
  // The rows are made after "Start Support"; Tab follows the screen: entry, rows, button.
  QWidget* before = _app->login_entry;
  for (QAbstractButton* row : _app->customer_pick_frame->widget()->findChildren<QAbstractButton*>()) {
    QWidget::setTabOrder(before, row);
    before = row;
  }
  QWidget::setTabOrder(before, _app->_start_btn);
}

void KeyboardNav::focus_entry() {
  if (_app->chat_frame->isVisible()) {
    _app->msg_entry->setFocus(Qt::ShortcutFocusReason);
    _app->msg_entry->selectAll();
  } else {
    _app->login_entry->setFocus(Qt::ShortcutFocusReason);
  }
}

void KeyboardNav::restore_focus() {
  QWidget* now = QApplication::focusWidget();
  if (now && now->window() == _app && now->isVisible() && now->isEnabled()) return;
  QWidget* back = _last_focus.data();
  if (!back || !back->isVisible() || !back->isEnabled()) {
    focus_entry();
    return;
  }
  back->setFocus(Qt::ActiveWindowFocusReason);
}

bool KeyboardNav::tab_move(QWidget* from, bool forward) {
  if (!_app->chat_frame->isVisible() || !_app->chat_frame->isAncestorOf(from)) return false;
  if (auto* area = qobject_cast<QAbstractScrollArea*>(from->parentWidget()); area && area->viewport() == from)
    from = area;
  QList<QWidget*> stops = screen_order::tab_stops(_app->chat_frame, _ring, from);
  // While a call rings its answer comes first: Tab from the last control goes to Accept.
  if (IncomingCallPanel* panel = _app->_incoming_panel; panel && panel->offering() && panel->isVisible()) {
    QList<QWidget*> first;
    for (QWidget* w : std::as_const(stops))
      if (panel->isAncestorOf(w)) first.append(w);
    stops.removeIf([panel](QWidget* w) { return panel->isAncestorOf(w); });
    stops = first + stops;
  }
  QWidget* to = screen_order::next(stops, from, forward);
  if (!to || to == from) return false;
  const Qt::FocusReason reason = forward ? Qt::TabFocusReason : Qt::BacktabFocusReason;
  // A control in the conversation is scrolled into view, as Qt's own Tab does.
  if (_app->messages_box->isAncestorOf(to)) {
    const auto show = [&] { _app->messages_box->ensureWidgetVisible(to, 0, 8); };
    if (_app->_new_messages) {
      _app->_new_messages->customer_scroll(show);
    } else {
      show();
    }
  }
  to->setFocus(reason);
  // Entries select their text when tabbed into, as Qt's own Tab leaves them.
  if (auto* line = qobject_cast<QLineEdit*>(to)) line->selectAll();
  return true;
}

void KeyboardNav::keep_focus_through_hide(QWidget* hiding) {
  if (hiding->isWindow() || hiding->window() != _app) return;
  QWidget* focused = QApplication::focusWidget();
  if (!focused || (focused != hiding && !hiding->isAncestorOf(focused))) return;
  // Whole screens hand focus on by their own rules (sign-in, sign-out).
  if (hiding == _app->chat_frame || hiding == _app->login_frame || hiding->isAncestorOf(_app->chat_frame)) return;
  QWidget* entry = _app->msg_entry;
  if (!_app->chat_frame->isVisible() || hiding == entry || hiding->isAncestorOf(entry) || !entry->isEnabled()) return;
  entry->setFocus(Qt::OtherFocusReason);
}

bool KeyboardNav::on_key(QWidget* target, QKeyEvent* e) {
  // A link the keys can reach (the contact box's "Edit") opens with Enter or Space, as a button
  // does; Qt's own label takes them only once Tab has marked a link inside it.
  if (auto* label = qobject_cast<QLabel*>(target);
      label && (is_enter(e) || (e->key() == Qt::Key_Space && e->modifiers() == Qt::NoModifier))) {
    const QString href = accessibility::link_of(label);
    if (!href.isEmpty()) {
      emit label->linkActivated(href);
      return true;
    }
  }
  // Enter presses a focused button, as Space does (Qt buttons outside dialogs take only Space).
  if (auto* button = qobject_cast<QAbstractButton*>(target); button && is_enter(e)) {
    if (qobject_cast<QDialog*>(button->window()) || !button->isEnabled()) return false;
    auto* push = qobject_cast<QPushButton*>(button);
    if (push && push->menu()) {
      push->showMenu();
    } else {
      button->click();
    }
    return true;
  }
  if (target == _app->messages_box || target == _app->messages_box->viewport()) {
    const int n = static_cast<int>(bubbles().size());
    switch (e->key()) {
      case Qt::Key_Down:
      case Qt::Key_Up:
      case Qt::Key_End:
        focus_bubble(n - 1);
        return true;
      case Qt::Key_Home:
        focus_bubble(0);
        return true;
      default:
        return false;
    }
  }
  if (QWidget* bubble = bubble_of(target)) {
    const int at = static_cast<int>(bubbles().indexOf(bubble));
    if (target == bubble) {
      switch (e->key()) {
        case Qt::Key_Down:
          focus_bubble(at + 1);
          return true;
        case Qt::Key_Up:
          focus_bubble(at - 1);
          return true;
        case Qt::Key_Home:
          focus_bubble(0);
          return true;
        case Qt::Key_End:
          focus_bubble(static_cast<int>(bubbles().size()) - 1);
          return true;
        case Qt::Key_Escape:
          if (bubble->property(LINK_INDEX).isValid()) {
            step_link(bubble, 1 << 20);  // leaves the links
          } else {
            _app->messages_box->setFocus(Qt::OtherFocusReason);
          }
          return true;
        // Tab and Shift+Tab go through the message's links, then on to the next control.
        case Qt::Key_Tab:
          return step_link(bubble, 1);
        case Qt::Key_Backtab:
          return step_link(bubble, -1);
        case Qt::Key_Return:
        case Qt::Key_Enter: {
          const QStringList links = links_of(bubble);
          const QVariant at = bubble->property(LINK_INDEX);
          chat_ui::ChatRow* row = row_of(bubble);
          if (!at.isValid() || at.toInt() >= links.size() || !row || !row->body() || !row->body()->on_link)
            return false;
          row->body()->on_link(links.at(at.toInt()));
          return true;
        }
        default:
          return false;
      }
    }
  }
  return false;
}

bool KeyboardNav::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* w = qobject_cast<QWidget*>(watched);
      if (!w || !owns(w)) return false;
      bool handled = false;
      auto* key = static_cast<QKeyEvent*>(event);
      ui_thread::guard([&] {
        handled = on_key(w, key);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (!handled && tab && w->window() == _app && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
          handled = tab_move(w, key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
      });
      return handled;
    }
    case QEvent::Polish: {
      auto* w = qobject_cast<QWidget*>(watched);
      if (w && owns(w)) {
        ui_thread::guard([&] {
          accessibility::name_if_symbolic(w);
          if (_app->messages_box->isAncestorOf(w)) adopt_chat_widget(w);
          if (qobject_cast<QAbstractButton*>(w) && _app->customer_pick_frame->isAncestorOf(w)) order_picker();
        });
      }
      return false;
    }
    case QEvent::FocusOut:
      if (is_bubble(watched)) watched->setProperty(LINK_INDEX, QVariant());
      return false;
    case QEvent::FocusIn: {
      auto* w = qobject_cast<QWidget*>(watched);
      if (w && w->window() == _app && w != _ring) _last_focus = w;
      return false;
    }
    case QEvent::Hide:
      if (auto* w = qobject_cast<QWidget*>(watched); w && owns(w))
        ui_thread::guard([&] { keep_focus_through_hide(w); });
      return false;
    case QEvent::WindowActivate:
      if (watched == _app) ui_thread::guard([&] { restore_focus(); });
      return false;
    case QEvent::Show:
      // After every sign-in the keys belong in the message entry.
      // (posted: the sign-in screen hands its focus on as it hides, after this event).
      // After a sign-out the sign-in screen comes back with the keys in its entry.
      if (watched == _app->chat_frame || watched == _app->login_frame)
        ui_thread::run_on_ui(_app, 0, [app = QPointer<CustomerChatApp>(_app)] {
          if (!app) return;
          if (app->chat_frame->isVisible()) {
            app->msg_entry->setFocus(Qt::OtherFocusReason);
          } else if (app->login_frame->isVisible()) {
            app->login_entry->setFocus(Qt::OtherFocusReason);
          }
        });
      return false;
    default:
      return false;
  }
}
