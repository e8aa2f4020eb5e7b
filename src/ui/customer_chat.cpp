// The main window: construction, the two screens and the window icon.
#include "ui/customer_chat.h"
#include "ui/ui_text.h"
#include "ui/accessibility.h"
#include "ui/menu_button.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/media/chat_media.h"
#include "ui/dock/notifier.h"
#include "ui/chat/chat_separators.h"
#include "ui/chat/chat_ui.h"
#include "ui/flow_layout.h"
#include "ui/theme.h"
#include "ui/translated_dialogs.h"
#include "threads/ui_thread.h"
#include "ui/window_style.h"
#include "core/config.h"
#include "core/paths.h"
#include "core/user_prefs.h"
#include "session/drafts.h"
#include "session/local_outbox_store.h"
#include "session/local_store.h"

using namespace window_style;

namespace {

// The sign-in screen: places its card by fractions of its own size whenever it is resized.
class LoginScreen : public QFrame {
 public:
  using QFrame::QFrame;
  std::function<void()> on_resize;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QFrame::resizeEvent(event);
    ui_thread::guard([this] {
      if (on_resize) on_resize();
    });
  }
};

QPushButton* make_button(QWidget* parent, const QString& text, int w, int h, const char* bg,
                         const char* hover, int px = 0, bool bold = false) {
  auto* b = new SizedButton(text, w, h, parent);
  if (px > 0) b->setFont(px_font(px, bold));
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(button_style(bg, hover));
  return b;
}

}  // namespace

CustomerChatApp::CustomerChatApp(AppServices services, QWidget* parent)
    : QMainWindow(parent),
      crm(services.crm ? services.crm : std::make_shared<crm::CustomerCrmClient>()),
      dialogs(translated_dialogs::wrap(services.dialogs ? services.dialogs : make_qt_dialogs())),
      opener(services.opener ? services.opener : make_qt_url_opener()),
      _call_options(std::move(services.call_options)),
      prefs(services.prefs ? services.prefs : std::make_shared<user_prefs::Preferences>()),
      _store(std::move(services.store)) {
  _version_check = new VersionCheck(this);
  // Owned by a hidden temporary top-level window, so the notice never hangs off the chat window.
  QObject::connect(_version_check, &VersionCheck::updateAvailable, this,
                   ui_thread::guarded([shown_by = dialogs](const std::string& title, const std::string& text) {
                     auto owner = std::make_unique<QWidget>();
                     if (shown_by) shown_by->warning(owner.get(), title, text);
                   }));
  _session = new SupportSession(this, crm, _version_check);
  _bind_session();
  // Before any widget exists: an interface Qt makes for a widget is kept for its lifetime.
  accessibility::install_interfaces();
  setObjectName(QStringLiteral("CustomerChatApp"));
  setWindowTitle(QStringLiteral("Velto Support"));
  resize(420, 720);
  setMinimumSize(380, 600);
  set_background(this, theme::BG);

  _screens = new QStackedWidget(this);
  set_background(_screens, theme::BG);
  setCentralWidget(_screens);

  auto* login = new LoginScreen(_screens);
  login_frame = login;
  login_frame->setObjectName(QStringLiteral("login_frame"));
  set_background(login_frame, theme::BG);
  chat_frame = new QFrame(_screens);
  chat_frame->setObjectName(QStringLiteral("chat_frame"));
  set_background(chat_frame, theme::BG);
  _screens->addWidget(login_frame);
  _screens->addWidget(chat_frame);

  // A broken icon file must never keep the window from opening.
  ui_thread::guard([this] {
    try {
      _apply_window_icon();
    } catch (...) {
    }
  });

  _build_login();
  login->on_resize = [this] { _place_login_card(); };
  _screens->setCurrentWidget(login_frame);
  chat_frame->hide();

  _notifier_effects_to_install = std::move(services.notifier_effects);
  // The sends waiting for the link go into the local store; without one they last as long as the
  // session.
  if (_store)
    _outbox_store = std::make_shared<LocalOutboxStore>(_store);
  else
    _outbox_store = std::make_shared<MemoryOutboxStore>();
  if (!services.defer_chat_screen) ensure_chat_screen();

  // The saved sign-in is tried 400 ms after construction, or after the first show when the window
  // is built ahead of it (a start-up notice may keep it hidden for a while).
  std::function<void()> restore;
  if (services.restore_saved_login) {
    ui_thread::guard([this] { _load_saved_conversation(); });
    restore = [this] {
      ui_thread::run_on_ui(this, 400, [this] {
        ensure_chat_screen();
        _try_restore_saved_login();
      });
    };
  }
  if (services.defer_chat_screen) {
    _build_chat_after_first_show(std::move(restore));
  } else if (restore) {
    restore();
  }
}

CustomerChatApp::~CustomerChatApp() {
  // A hang-up or decline sent just before closing still reaches the server.
  _wait_for_call_requests(2000);
  // Hidden while the whole window still exists: the base class would otherwise close it after
  // this part is gone, and the event filters of its features (notifier, dock watch, keyboard)
  // that look at the window would see half an object. The notifier goes for the same reason.
  hide();
  delete _notifier;
  _notifier = nullptr;
  // What was typed since the last pause is written before the program ends.
  if (_drafts) _drafts->save_now();
  if (_store) _store->flush();
}

void CustomerChatApp::_apply_window_icon() {
  auto path = paths::app_icon_path();
  if (!path) return;
#ifndef _WIN32
  // Outside Windows the window takes one large picture, and the PNG beside the .ico is the same
  // one. Read as PNG by name, it needs none of the toolkit's image plugins; the .ico (and any
  // picture whose format is left to guess) makes it load and try every one of them, and the
  // libraries behind them, before the window can open.
  if (path->extension() == ".ico") {
    std::error_code ec;
    const auto png = paths::assets_dir() / "velto_support.png";
    if (std::filesystem::is_regular_file(png, ec)) path = png;
  }
#endif
  const QString file = QString::fromStdString(path->string());
  if (file.endsWith(QStringLiteral(".ico"), Qt::CaseInsensitive)) {
    QIcon icon(file);
    if (!icon.isNull()) setWindowIcon(icon);
    return;
  }
  const auto decode = [file] {
    QImageReader reader(file, QFileInfo(file).suffix().toLower().toLatin1());
    reader.setAutoDetectImageFormat(false);
    return reader.read();
  };
  const auto apply = [](CustomerChatApp* window, const QImage& image) {
    if (image.isNull()) return;
    QIcon icon(QPixmap::fromImage(image));
    window->setWindowIcon(icon);
    // Windows opened before or after (dock, call window, dialogs) take the application's icon.
    QApplication::setWindowIcon(icon);
  };
  // A large picture takes a few milliseconds to decode: a worker does it while the window is
  // built, and the icon follows as soon as it is ready.
  // Made here, on the UI thread; the worker only hands it back.
  const QPointer<QObject> owner(this);
  const bool started = ui_thread::run_in_background([owner, decode, apply] {
    const QImage image = decode();
    ui_thread::run_on_ui(owner, 0, [owner, image, apply] {
      if (auto* window = static_cast<CustomerChatApp*>(owner.data())) apply(window, image);
    });
  });
  if (!started) apply(this, decode());
}

void CustomerChatApp::_place_login_card() {
  if (!login_frame || !_login_card) return;
  const int w = login_frame->width();
  const int h = login_frame->height();
  const int cw = static_cast<int>(std::lround(w * 0.88));
  const int ch = static_cast<int>(std::lround(h * 0.62));
  const int cx = static_cast<int>(std::lround(w * 0.50));
  const int cy = static_cast<int>(std::lround(h * 0.45));
  _login_card->setGeometry(cx - cw / 2, cy - ch / 2, cw, ch);
}

void CustomerChatApp::_build_login() {
  _login_card = new QFrame(login_frame);
  _login_card->setObjectName(QStringLiteral("login_card"));
  _login_card->setStyleSheet(QStringLiteral("QFrame#login_card { background: %1; border-radius: 16px; }")
                                 .arg(theme::PANEL));

  auto* col = new QVBoxLayout(_login_card);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  _login_title = make_label(_login_card, QStringLiteral("Velto Support"), 24, theme::ACCENT_TEXT, true);
  col->addSpacing(28);
  col->addWidget(_login_title, 0, Qt::AlignHCenter);
  col->addSpacing(6);

  _login_subtitle =
      make_label(_login_card, UiText::tr("Chat with Norvane Velto support"), 13, theme::MUTED);
  col->addWidget(_login_subtitle, 0, Qt::AlignHCenter);
  col->addSpacing(20);

  _login_prompt =
      make_label(_login_card, UiText::tr("Enter Velto serial, email, or phone"), 12, theme::TEXT);
  col->addLayout(padded(_login_prompt, 24, 0, 24, 0, Qt::AlignLeft));

  login_entry = new QLineEdit(_login_card);
  login_entry->setObjectName(QStringLiteral("login_entry"));
  ui_text::set_placeholder(login_entry, QT_TRANSLATE_NOOP("UiText", "Serial / email / phone…"));
  login_entry->setFixedHeight(40);
  login_entry->setFont(px_font(13));
  login_entry->setStyleSheet(entry_style());
  col->addSpacing(8);
  col->addLayout(padded(login_entry, 24, 0, 24, 0));
  col->addSpacing(12);

  // The status line stands above the account picker, so its "select yours" prompt heads the list.
  // A failure text is wrapped and shown whole.
  login_status = make_label(_login_card, QString(), 11, theme::MUTED);
  login_status->setObjectName(QStringLiteral("login_status"));
  login_status->setAlignment(Qt::AlignCenter);
  login_status->setWordWrap(true);
  col->addLayout(padded(login_status, 24, 0, 24, 0));
  col->addSpacing(8);

  customer_pick_frame = new QScrollArea(_login_card);
  customer_pick_frame->setObjectName(QStringLiteral("customer_pick_frame"));
  customer_pick_frame->setFixedHeight(120);
  customer_pick_frame->setWidgetResizable(true);
  customer_pick_frame->setFrameShape(QFrame::NoFrame);
  customer_pick_frame->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* pick_content = new QWidget;
  set_background(pick_content, theme::BG);
  _pick_layout = new QVBoxLayout(pick_content);
  _pick_layout->setContentsMargins(0, 0, 0, 0);
  _pick_layout->setSpacing(0);
  _pick_layout->addStretch(1);
  customer_pick_frame->setWidget(pick_content);
  set_background(customer_pick_frame, theme::BG);
  customer_pick_frame->hide();
  col->addLayout(padded(customer_pick_frame, 24, 0, 24, 0));
  _pick_gap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
  col->addSpacerItem(_pick_gap);

  _start_btn = make_button(_login_card, UiText::tr("Start Support"), 0, 42, theme::ACCENT,
                           theme::ACCENT_HOVER, 14, true);
  _start_btn->setObjectName(QStringLiteral("start_support_btn"));
  col->addLayout(padded(_start_btn, 24, 0, 24, 0));
  col->addSpacing(24);
  col->addStretch(1);

  QObject::connect(login_entry, &QLineEdit::returnPressed, this,
                   ui_thread::guarded([this] { _do_login(); }));
  QObject::connect(_start_btn, &QPushButton::clicked, this,
                   ui_thread::guarded([this](bool) { _do_login(); }));
  _place_login_card();
}

void CustomerChatApp::_build_chat() {
  auto* col = new QVBoxLayout(chat_frame);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  // 1. Header bar.
  _header = new QFrame(chat_frame);
  _header->setObjectName(QStringLiteral("header"));
  set_background(_header, theme::ACCENT);
  // 52 px; a larger text size makes it taller (KeyboardNav::set_text_scale).
  _header->setFixedHeight(52);
  auto* header_row = new QHBoxLayout(_header);
  header_row->setContentsMargins(0, 0, 0, 0);
  header_row->setSpacing(0);
  // A long customer name gives way to the minimise button and the mode line.
  header_title = make_elided_label(_header, QStringLiteral("Velto Support"), 15, theme::WHITE, true);
  header_title->setObjectName(QStringLiteral("header_title"));
  header_row->addLayout(padded(header_title, 14, 12, 4, 12, Qt::AlignLeft | Qt::AlignVCenter));
  header_row->addStretch(1);
  _header_buttons = new QFrame(_header);
  _header_buttons->setObjectName(QStringLiteral("header_buttons"));
  auto* group_row = new QHBoxLayout(_header_buttons);
  group_row->setContentsMargins(0, 0, 0, 0);
  group_row->setSpacing(0);
  // The menu opens on the button itself; features add their actions to header_menu.
  header_menu = new QMenu(this);
  header_menu->setObjectName(QStringLiteral("header_menu"));
  _header_menu_btn = new MenuButton(QStringLiteral("☰"), _header_buttons);
  _header_menu_btn->setObjectName(QStringLiteral("header_menu_btn"));
  ui_text::set_tooltip(_header_menu_btn, QT_TRANSLATE_NOOP("UiText", "Menu"));
  ui_text::set_accessible_name(_header_menu_btn, QT_TRANSLATE_NOOP("UiText", "Menu"));
  _header_menu_btn->setFixedSize(28, 28);
  _header_menu_btn->setFlat(true);
  static_cast<MenuButton*>(_header_menu_btn)->set_menu(header_menu);
  _header_menu_btn->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:transparent;border:none;font-size:16px;border-radius:6px;}"
                                                 "QPushButton:hover{background:%2;}"
                                                 "QPushButton::menu-indicator{image:none;width:0px;}")
                                      .arg(QLatin1String(theme::WHITE), QLatin1String(theme::ACCENT_HOVER)));
  group_row->addLayout(padded(_header_menu_btn, 2, 0, 2, 0));
  _header_min_btn = _header_minimize_button(_header_buttons, theme::ACCENT_HOVER);
  if (_header_min_btn) group_row->addLayout(padded(_header_min_btn, 2, 0, 2, 0));
  header_row->addLayout(padded(_header_buttons, 4, 0, 4, 0, Qt::AlignVCenter));
  mode_label = make_label(_header, UiText::tr("Online"), 11, theme::MODE_LINE);
  mode_label->setObjectName(QStringLiteral("mode_label"));
  header_row->addLayout(padded(mode_label, 12, 0, 12, 0, Qt::AlignRight | Qt::AlignVCenter));
  col->addWidget(_header);

  // 2. Usage bar with the ticket line and the contact box.
  _usage_bar = new QFrame(chat_frame);
  _usage_bar->setObjectName(QStringLiteral("usage_bar"));
  set_background(_usage_bar, theme::PANEL);
  auto* usage_col = new QVBoxLayout(_usage_bar);
  usage_col->setContentsMargins(12, 4, 12, 4);
  usage_col->setSpacing(0);
  usage_label = make_elided_label(_usage_bar, QString(), 11, theme::MUTED);
  usage_label->setObjectName(QStringLiteral("usage_label"));
  usage_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  usage_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  usage_col->addWidget(usage_label);
  usage_col->addSpacing(2);
  ticket_label = make_elided_label(_usage_bar, QString(), 11, theme::ACCENT_TEXT);
  ticket_label->setObjectName(QStringLiteral("ticket_label"));
  ticket_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  ticket_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  usage_col->addWidget(ticket_label);
  usage_col->addSpacing(4);

  contact_frame = new QFrame(_usage_bar);
  contact_frame->setObjectName(QStringLiteral("contact_frame"));
  contact_frame->setStyleSheet(
      QStringLiteral("QFrame#contact_frame { background: %1; border-radius: 8px; }").arg(theme::BG));
  auto* grid = new QGridLayout(contact_frame);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  auto* heading =
      make_label(contact_frame, UiText::tr("Your details (for support records)"), 10, theme::TEXT, true);
  grid->addLayout(padded(heading, 8, 6, 8, 4, Qt::AlignLeft), 0, 0, 1, 4);
  _contact_heading = heading;
  auto make_entry = [this](const QString& placeholder, int w) {
    auto* e = new QLineEdit(contact_frame);
    e->setPlaceholderText(placeholder);
    // Full width when the row has room; narrower rather than overlapping the Save button when not.
    e->setMinimumHeight(28);
    e->setMaximumWidth(w);
    e->setMinimumWidth(w * 3 / 5);
    e->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    e->setStyleSheet(entry_style());
    return e;
  };
  contact_name_entry = make_entry(UiText::tr("Your name"), 100);
  contact_phone_entry = make_entry(UiText::tr("Mobile"), 100);
  contact_role_entry = make_entry(UiText::tr("Role (owner/accountant)"), 120);
  _contact_save_btn =
      make_button(contact_frame, UiText::tr("Save"), 56, 28, theme::ACCENT, theme::ACCENT_HOVER);
  grid->addLayout(padded(contact_name_entry, 8, 4, 4, 4), 1, 0);
  grid->addLayout(padded(contact_phone_entry, 4, 4, 4, 4), 1, 1);
  grid->addLayout(padded(contact_role_entry, 4, 4, 4, 4), 1, 2);
  grid->addLayout(padded(_contact_save_btn, 4, 4, 8, 4), 1, 3);
  // The summary of the details on record can outgrow a narrow window or a large text size.
  contact_saved_label = make_elided_label(contact_frame, QString(), 10, theme::MUTED);
  contact_saved_label->setObjectName(QStringLiteral("contact_saved_label"));
  contact_saved_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  grid->addLayout(padded(contact_saved_label, 8, 0, 8, 6, Qt::AlignLeft), 2, 0, 1, 4);
  // The spare width goes past the last column, so "Edit" stays beside the summary line.
  grid->setColumnStretch(5, 1);
  usage_col->addWidget(contact_frame);
  col->addWidget(_usage_bar);
  QObject::connect(_contact_save_btn, &QPushButton::clicked, this,
                   ui_thread::guarded([this](bool) { _save_contact_profile(); }));

  // 3. Expert row.
  exec_row = new QFrame(chat_frame);
  exec_row->setObjectName(QStringLiteral("exec_row"));
  set_background(exec_row, theme::PANEL);
  // A flow, not a grid: at the minimum width or a large text size the buttons go to a second
  // line instead of being drawn over the menu or each other.
  auto* exec_flow = new FlowLayout(exec_row);
  exec_flow->setContentsMargins(12, 4, 12, 2);
  // The picking hint is the menu's tooltip and description rather than a line of its own, so the
  // row is one line high and the conversation keeps the height.
  const QString exec_hint = UiText::tr("Need a specialist? Pick an expert, then tap Connect:");
  auto* menu_holder = new QWidget(exec_row);
  menu_holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* holder_row = new QHBoxLayout(menu_holder);
  holder_row->setContentsMargins(0, 0, 0, 0);
  exec_menu = new QComboBox(menu_holder);
  exec_menu->setObjectName(QStringLiteral("exec_menu"));
  exec_menu->setMinimumWidth(200);
  // A long expert name does not widen the menu past its row; the list shows it whole.
  exec_menu->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  exec_menu->setMinimumContentsLength(12);
  exec_menu->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  exec_menu->addItem(UiText::tr("Select expert…"));
  exec_menu->setToolTip(exec_hint);
  exec_menu->setAccessibleDescription(exec_hint);
  exec_var = exec_menu->currentText();
  holder_row->addWidget(exec_menu);
  exec_flow->add_widget(menu_holder);
  connect_expert_btn = make_button(exec_row, UiText::tr("Connect with Expert"), 148, 34, theme::ACCENT,
                                   theme::ACCENT_HOVER, 11, true);
  connect_expert_btn->setObjectName(QStringLiteral("connect_expert_btn"));
  exec_flow->add_widget(connect_expert_btn, Qt::AlignRight);
  // The expert row and the call row form one panel of two compact rows.
  col->addWidget(exec_row);
  QObject::connect(exec_menu, &QComboBox::textActivated, this,
                   ui_thread::guarded([this](const QString& choice) {
                     exec_var = choice;
                     _on_exec_selected(choice.toStdString());
                   }));
  QObject::connect(connect_expert_btn, &QPushButton::clicked, this,
                   ui_thread::guarded([this](bool) { _request_human(); }));

  // 4. Call row.
  _call_row = new QFrame(chat_frame);
  _call_row->setObjectName(QStringLiteral("call_row"));
  set_background(_call_row, theme::PANEL);
  // A flow: with the in-app call button shown, at the minimum width or at a large text size the
  // buttons go to a second line rather than shortening the number or overlapping.
  _call_row_layout = new FlowLayout(_call_row);
  _call_row_layout->setContentsMargins(12, 2, 12, 4);
  auto row_button = [this](const QString& text, int w, const char* bg, const char* hover, bool bold) {
    auto* b = new RowButton(text, w, _call_row);
    b->setMinimumHeight(32);
    b->setFont(px_font(12, bold));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(button_style(bg, hover));
    return b;
  };
  _call_btn = row_button(QString(), 140, theme::CALL_BTN, theme::CALL_BTN_HOVER, true);
  _call_btn->setObjectName(QStringLiteral("call_btn"));
  _update_call_button();  // the configured number until the server's call info arrives
  app_call_exec_btn =
      row_button(UiText::tr("📞 App Call Executive"), 150, theme::CALL_BTN, theme::CALL_BTN_HOVER, true);
  app_call_exec_btn->setObjectName(QStringLiteral("app_call_exec_btn"));
  app_call_exec_btn->hide();
  open_ticket_btn = row_button(UiText::tr("Open Ticket"), 110, theme::BG, theme::BUBBLE_THEM, false);
  open_ticket_btn->setObjectName(QStringLiteral("open_ticket_btn"));
  _call_row_layout->add_widget(_call_btn);
  _call_row_layout->add_widget(open_ticket_btn, Qt::AlignRight);
  col->addWidget(_call_row);
  col->addSpacing(2);
  QObject::connect(_call_btn, &QPushButton::clicked, this,
                   ui_thread::guarded([this](bool) { _call_support(); }));
  QObject::connect(app_call_exec_btn, &QPushButton::clicked, this,
                   ui_thread::guarded([this](bool) { _call_executive(); }));
  QObject::connect(open_ticket_btn, &QPushButton::clicked, this,
                   ui_thread::guarded([this](bool) { _open_ticket(); }));

  // 5. Chat list.
  messages_box = new chat_ui::ChatList(chat_frame);
  messages_box->setObjectName(QStringLiteral("messages_box"));
  messages_box->setFrameShape(QFrame::NoFrame);
  col->addWidget(messages_box, 1);
  chat_ui::bind_chat_autoscroll(messages_box);

  // 6. Composer.
  _composer = new QFrame(chat_frame);
  _composer->setObjectName(QStringLiteral("composer"));
  set_background(_composer, theme::PANEL);
  _composer_layout = new QVBoxLayout(_composer);
  _composer_layout->setContentsMargins(0, 0, 0, 0);
  _composer_layout->setSpacing(0);

  // One row of attachment buttons with the scope note beside them, then the entry. The paste hint
  // is the tooltip of the entry and of the image button (and the entry's description).
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(8, 4, 8, 4);
  buttons->setSpacing(0);
  _image_btn = make_button(_composer, UiText::tr("📷 Image"), 72, 30, theme::BG, theme::BUBBLE_THEM);
  _image_btn->setObjectName(QStringLiteral("image_btn"));
  const QString paste_hint =
      UiText::tr("Ctrl+V paste screenshot — add a short note in the box below for best help");
  _image_btn->setToolTip(paste_hint);
  _voice_btn = make_button(_composer, UiText::tr("🎤 Voice"), 72, 30, theme::BG, theme::BUBBLE_THEM);
  _voice_btn->setObjectName(QStringLiteral("voice_btn"));
  buttons->addLayout(padded(_image_btn, 2, 0, 2, 0));
  buttons->addLayout(padded(_voice_btn, 2, 0, 0, 0));
  _voice_menu_btn = make_button(_composer, QStringLiteral("▾"), 20, 30, theme::BG, theme::BUBBLE_THEM);
  _voice_menu_btn->setObjectName(QStringLiteral("voice_menu_btn"));
  ui_text::set_tooltip(_voice_menu_btn, QT_TRANSLATE_NOOP("UiText", "Choose audio file…"));
  ui_text::set_accessible_name(_voice_menu_btn, QT_TRANSLATE_NOOP("UiText", "More voice options"));
  buttons->addLayout(padded(_voice_menu_btn, 0, 0, 2, 0));
  _scope_label = make_label(
      _composer, UiText::tr("UAE VAT · e-invoicing · corporate tax welcome here. Indian GST → Call Support."), 10,
      theme::MUTED);
  _scope_label->setObjectName(QStringLiteral("scope_label"));
  _scope_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  _scope_label->setWordWrap(true);
  buttons->addLayout(padded(_scope_label, 8, 0, 2, 0), 1);
  _composer_layout->addLayout(buttons);

  auto* input = new QHBoxLayout;
  input->setContentsMargins(8, 0, 8, 6);
  input->setSpacing(0);
  msg_entry = new MessageEntry(_composer);
  msg_entry->setObjectName(QStringLiteral("msg_entry"));
  ui_text::set_placeholder(msg_entry, QT_TRANSLATE_NOOP("UiText", "Type a message…"));
  msg_entry->setFont(px_font(13));
  msg_entry->setToolTip(paste_hint);
  msg_entry->setAccessibleDescription(paste_hint);
  send_btn = make_button(_composer, UiText::tr("Send"), 70, 40, theme::ACCENT, theme::ACCENT_HOVER);
  send_btn->setObjectName(QStringLiteral("send_btn"));
  input->addWidget(msg_entry, 1);
  input->addSpacing(8);
  input->addWidget(send_btn, 0, Qt::AlignBottom);
  _composer_layout->addLayout(input);
  col->addWidget(_composer);

  QObject::connect(_image_btn, &QPushButton::clicked, this,
                   ui_thread::guarded([this](bool) { _attach_image(); }));
  QObject::connect(_voice_btn, &QPushButton::clicked, this,
                   ui_thread::guarded([this](bool) { _toggle_voice_recording(); }));
  QObject::connect(msg_entry, &MessageEntry::returnPressed, this, ui_thread::guarded([this] { _send_text(); }));
  QObject::connect(send_btn, &QPushButton::clicked, this, ui_thread::guarded([this](bool) { _send_text(); }));
  QPointer<CustomerChatApp> self(this);
  chat_media::bind_paste_image(msg_entry, [self](const std::string& path) {
    if (self) self->_on_paste_image(path);
  });
  _build_attachments();
}
