#include "ui/accessibility.h"
#include "ui/ui_text.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextDocument>

#include "ui/chat/chat_row.h"
#include "ui/chat/chat_ui.h"
#include "ui/customer_chat.h"
#include "ui/menu_button.h"
#include "ui/theme.h"
#include "ui/calls/call_window.h"

namespace accessibility {

namespace {

void name(QWidget* w, const QString& n, const QString& description = {}) {
  if (!w) return;
  w->setAccessibleName(n);
  if (!description.isEmpty()) w->setAccessibleDescription(description);
}

// Entries read out with a visible hint, and a placeholder colour that stays readable on them.
void name_entry(QWidget* e, const QString& n) {
  if (!e) return;
  name(e, n);
  QPalette pal = e->palette();
  pal.setColor(QPalette::PlaceholderText, QColor(QString::fromLatin1(theme::PLACEHOLDER)));
  e->setPalette(pal);
}

bool has_letter_or_digit(const QString& s) {
  return std::any_of(s.begin(), s.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

double channel(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double luminance(const QColor& c) {
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Message bubbles are read as the items of the conversation rather than as plain frames, named
// from what they show at the moment they are asked (a row can be reused with new text).
class BubbleAccessible : public QAccessibleWidget {
 public:
  explicit BubbleAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::ListItem) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      if (!widget()->accessibleName().isEmpty()) return widget()->accessibleName();
      return bubble_label(widget());
    }
    return QAccessibleWidget::text(t);
  }
};

// Qt's own interface for a scroll area lists the viewport and the scroll bars that are visible
// at the moment it is asked, and takes a child by index without checking it: a screen reader
// that asks for the last child just as a scroll bar goes (the window docks, the conversation
// shrinks) got a pointer read past the list's end, and the client crashed. This one lists the
// scroll area's child widgets as any widget does, bounds checked.
class ScrollAreaAccessible : public QAccessibleWidget {
 public:
  explicit ScrollAreaAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Client) {}
};

// A push button that opens a menu (the header's "☰"). Qt leaves popup menus out of the
// application's accessible children, so a screen reader that reads the tree found no way to the
// menu's actions. This interface lists the menu as the button's child, so its items are reached
// from the button, and its press opens the menu without waiting inside the menu's own loop (an
// accessibility action must answer at once).
class MenuButtonAccessible : public QAccessibleWidget {
 public:
  explicit MenuButtonAccessible(MenuButton* b) : QAccessibleWidget(b, QAccessible::Button) {}

  QPushButton* button() const { return static_cast<QPushButton*>(widget()); }
  QAccessibleInterface* menu_interface() const {
    return button()->menu() ? QAccessible::queryAccessibleInterface(button()->menu()) : nullptr;
  }

  int childCount() const override { return QAccessibleWidget::childCount() + (menu_interface() ? 1 : 0); }
  QAccessibleInterface* child(int index) const override {
    const int own = QAccessibleWidget::childCount();
    if (index >= 0 && index < own) return QAccessibleWidget::child(index);
    return index == own ? menu_interface() : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child && child == menu_interface()) return QAccessibleWidget::childCount();
    return QAccessibleWidget::indexOfChild(child);
  }
  QAccessible::State state() const override {
    QAccessible::State st = QAccessibleWidget::state();
    st.hasPopup = true;
    st.expanded = button()->menu() && button()->menu()->isVisible();
    st.collapsed = !st.expanded;
    return st;
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return button()->toolTip();
    return QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override { return {pressAction(), showMenuAction()}; }
  void doAction(const QString& action) override {
    if (action == pressAction() || action == showMenuAction())
      QMetaObject::invokeMethod(button(), "showMenu", Qt::QueuedConnection);
  }
};

// A label that stands as a link (the contact box's "Edit") is read as a link named by its text,
// and pressed as one.
class LinkLabelAccessible : public QAccessibleWidget {
 public:
  explicit LinkLabelAccessible(QLabel* l) : QAccessibleWidget(l, QAccessible::Link) {}
  QLabel* label() const { return static_cast<QLabel*>(widget()); }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
      QTextDocument doc;
      doc.setHtml(label()->text());
      return doc.toPlainText().simplified();
    }
    return QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& action) override {
    if (action != pressAction()) return;
    const QString href = link_of(label());
    if (!href.isEmpty()) emit label()->linkActivated(href);
  }
};

QAccessibleInterface* bubble_interface(const QString&, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  if (auto* l = qobject_cast<QLabel*>(object); l && !link_of(l).isEmpty()) return new LinkLabelAccessible(l);
  if (qobject_cast<QScrollArea*>(object)) return new ScrollAreaAccessible(static_cast<QWidget*>(object));
  if (auto* b = qobject_cast<MenuButton*>(object)) return new MenuButtonAccessible(b);
  const QString n = object->objectName();
  if (n != QLatin1String("chat_bubble_in") && n != QLatin1String("chat_bubble_out") &&
      n != QLatin1String("chat_system_pill"))
    return nullptr;
  return new BubbleAccessible(static_cast<QWidget*>(object));
}

}  // namespace

void install_interfaces() {
  // Qt keeps a process-wide list of factories; one entry is enough for every window.
  static const bool factory_installed = [] {
    QAccessible::installFactory(bubble_interface);
    return true;
  }();
  (void)factory_installed;
}

void name_main_window(CustomerChatApp* app) {
  if (!app) return;
  install_interfaces();
  name(app->login_frame, UiText::tr("Sign in"));
  name_entry(app->login_entry, UiText::tr("Velto serial, email, or phone"));
  name(app->customer_pick_frame, UiText::tr("Accounts"), UiText::tr("Select your account"));
  // The picker scrolls with the wheel and moves with its rows' focus; it is no stop of its own.
  if (app->customer_pick_frame) app->customer_pick_frame->setFocusPolicy(Qt::NoFocus);
  name(app->login_status, QString(), UiText::tr("Sign-in status"));
  name(app->_start_btn, UiText::tr("Start Support"));

  name(app->_header, UiText::tr("Header"));
  name(app->_header_menu_btn, UiText::tr("Menu"));
  if (app->_header_min_btn) {
    name(app->_header_min_btn, UiText::tr("Minimise to floating button"), QStringLiteral("Ctrl+M"));
    ui_text::set_tooltip(app->_header_min_btn, QT_TRANSLATE_NOOP("UiText", "Minimise to floating button (Ctrl+M)"));
    app->_header_min_btn->setFocusPolicy(Qt::StrongFocus);
  }
  name(app->header_menu, UiText::tr("Menu"));
  if (app->mode_label) app->mode_label->setAccessibleDescription(UiText::tr("Chat mode"));
  if (app->usage_label) app->usage_label->setAccessibleDescription(UiText::tr("Usage"));
  if (app->ticket_label) app->ticket_label->setAccessibleDescription(UiText::tr("Support ticket"));
  name(app->contact_frame, UiText::tr("Your details (for support records)"));
  name_entry(app->contact_name_entry, UiText::tr("Your name"));
  name_entry(app->contact_phone_entry, UiText::tr("Mobile"));
  name_entry(app->contact_role_entry, UiText::tr("Role (owner/accountant)"));
  name(app->_contact_save_btn, UiText::tr("Save details"));
  name(app->exec_menu, UiText::tr("Expert"), UiText::tr("Pick an expert, then Connect with Expert (Alt+Down opens the list)"));
  name(app->connect_expert_btn, UiText::tr("Connect with Expert"));
  name(app->app_call_exec_btn, UiText::tr("App Call Executive"));
  name(app->open_ticket_btn, UiText::tr("Open Ticket"));
  name(app->messages_box, UiText::tr("Conversation"),
       UiText::tr("Arrow keys move between messages; Tab reaches the links of a message"));
  name(app->_image_btn, UiText::tr("Attach image"));
  // The voice button's caption changes while it records ("■ 0:12"), and is read as it stands.
  if (app->_voice_btn) app->_voice_btn->setAccessibleDescription(UiText::tr("Record a voice note"));
  name_entry(app->msg_entry, UiText::tr("Type a message"));
  name(app->send_btn, UiText::tr("Send"));
  if (app->_dock) name(app->_dock, app->_dock->windowTitle());
}

void name_call_window(InAppCallWindow* window) {
  if (!window) return;
  if (window->status_label) {
    ui_text::set_accessible_description(window->status_label, QT_TRANSLATE_NOOP("UiText", "Call status"));
    window->status_label->setAccessibleName(window->status_label->text());
  }
  if (window->end_button && !has_letter_or_digit(window->end_button->text()))
    ui_text::set_accessible_name(window->end_button, QT_TRANSLATE_NOOP("UiText", "End call"));
}

QString bubble_name(const QString& sender, const QString& time, const QString& text) {
  QString head = sender;
  if (!time.isEmpty()) head += head.isEmpty() ? time : QStringLiteral(", ") + time;
  const QString body = text.simplified();
  if (head.isEmpty()) return body;
  return body.isEmpty() ? head : head + QStringLiteral(": ") + body;
}

QString bubble_label(const QWidget* bubble) {
  auto* frame = dynamic_cast<const chat_ui::BubbleFrame*>(bubble);
  if (!frame) return {};
  auto* row = dynamic_cast<const chat_ui::ChatRow*>(bubble->parentWidget());
  QString text = row ? row->body_text() : QString();
  if (text.isEmpty() && bubble->findChild<QAbstractButton*>()) text = QStringLiteral("attachment");
  if (row && row->kind() == chat_ui::ChatRow::Kind::System) return bubble_name(QString(), frame->time(), text);
  const bool outgoing = row && row->kind() == chat_ui::ChatRow::Kind::Outgoing;
  QString sender = outgoing ? UiText::tr("You") : frame->sender();
  if (sender.isEmpty()) sender = QStringLiteral("Velto Support");
  return bubble_name(sender, frame->time(), text);
}

void name_if_symbolic(QWidget* control) {
  if (!control || !control->accessibleName().isEmpty()) return;
  auto* button = qobject_cast<QAbstractButton*>(control);
  if (!button || has_letter_or_digit(button->text())) return;
  QString n = button->toolTip();
  if (n.isEmpty()) n = button->objectName().replace(QLatin1Char('_'), QLatin1Char(' '));
  button->setAccessibleName(n);
}

QString link_of(const QWidget* w) {
  auto* label = qobject_cast<const QLabel*>(w);
  // A dialog's text may hold links among its words: it stays text there.
  if (!label || qobject_cast<const QDialog*>(label->window()) || !(label->focusPolicy() & Qt::TabFocus) ||
      !(label->textInteractionFlags() & Qt::LinksAccessibleByKeyboard))
    return {};
  static const QRegularExpression href(QStringLiteral(R"(<a\s[^>]*href\s*=\s*["']([^"']*)["'])"),
                                       QRegularExpression::CaseInsensitiveOption);
  return href.match(label->text()).captured(1);
}

double contrast_ratio(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor background_of(const QWidget* w) {
  for (const QWidget* p = w; p; p = p->parentWidget()) {
    if (p->autoFillBackground() || p->testAttribute(Qt::WA_StyledBackground) || p->isWindow())
      return p->palette().color(p->backgroundRole());
  }
  return QColor(QString::fromLatin1(theme::BG));
}

FocusRing::FocusRing(QWidget* window) : QWidget(window) {
  setObjectName(QStringLiteral("focus_ring"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  hide();
  QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
}

void FocusRing::watch(QWidget* w) {
  w->installEventFilter(this);
  _watched.append(w);
}

void FocusRing::unwatch() {
  for (const QPointer<QWidget>& w : std::as_const(_watched))
    if (w) w->removeEventFilter(this);
  _watched.clear();
}

void FocusRing::follow(QWidget* now) {
  unwatch();
  _target = nullptr;
  // Only controls of this window, and none that draw focus of their own kind (the ring itself).
  if (!now || now->window() != parentWidget() || now == this) {
    hide();
    return;
  }
  // A scroll area's viewport takes focus on behalf of its area: ring the area.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(now->parentWidget()); area && area->viewport() == now)
    now = area;
  _target = now;
  for (QWidget* w = now; w && w != parentWidget(); w = w->parentWidget()) watch(w);
  place();
}

void FocusRing::place() {
  if (!_target || !_target->isVisible()) {
    hide();
    return;
  }
  const QColor accent(QString::fromLatin1(theme::FOCUS_RING));
  const QColor behind = background_of(_target->parentWidget() ? _target->parentWidget() : _target.data());
  _colour = contrast_ratio(accent, behind) >= 3.0 ? accent : QColor(Qt::white);
  // Only the part of the control that shows (a row half scrolled out of its list).
  QRect shown = _target->visibleRegion().boundingRect();
  if (shown.isEmpty()) shown = _target->rect();
  const int pad = WIDTH + GAP;
  const QRect r(_target->mapTo(parentWidget(), shown.topLeft()), shown.size());
  setGeometry(r.adjusted(-pad, -pad, pad, pad));
  show();
  raise();
  update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::LayoutRequest:
    case QEvent::Show:
    case QEvent::Hide:
      break;
    default:
      return false;
  }
  if (!_target) return false;
  // At once for what is already settled, and again once the layouts the event set off have run
  // (a layout request moves the children only when it is handled, after this event).
  if (watched == _target.data() && event->type() != QEvent::LayoutRequest) place();
  if (!_place_posted) {
    _place_posted = true;
    QMetaObject::invokeMethod(this, [this] {
      _place_posted = false;
      place();
    }, Qt::QueuedConnection);
  }
  return false;
}

void FocusRing::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(_colour, WIDTH);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const qreal half = WIDTH / 2.0;
  p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 7, 7);
}

}  // namespace accessibility
