/*
 * Builds the call window, starts the voice session and brings both to an end together. A call can
 * end by the button or the window's close control, by the session reporting its end, or by
 * destruction of the widget. The first two go through _hang_up, which also tells the caller; a
 * session that ends by itself goes straight to _close_window. Session reports arrive on another
 * thread and are posted to the UI thread before they touch a widget. Two flags make sure that the
 * session is stopped once and the closing announced once, whichever path comes first.
 */
#include "app_voice/call_window.h"

#include <utility>

#include <QCloseEvent>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/theme.h"
#include "app/ui_thread.h"

namespace {

namespace palette = theme::call_window;

QFont pixel_font(int px, bool bold = false) {
  QFont font;
  font.setPixelSize(px);
  font.setBold(bold);
  return font;
}

QLabel* centred_label(const QString& text, int px, bool bold, const char* colour, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(pixel_font(px, bold));
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour));
  return label;
}

}  // namespace

InAppCallWindow::InAppCallWindow(QWidget* master, const std::string& peer_name,
                                 const std::string& ws_url, std::function<void()> on_hangup,
                                 AppVoiceCall::Options voice_options)
    : QWidget(master, Qt::Window | Qt::WindowStaysOnTopHint), _on_hangup(std::move(on_hangup)) {
  setWindowTitle(QStringLiteral("In-app call"));
  setFixedSize(320, 220);
  setObjectName(QStringLiteral("inAppCallWindow"));
  // A QWidget subclass paints its style sheet background only with this attribute. The
  // "#inAppCallWindow" selector keeps the colour from spreading to the child widgets.
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("#inAppCallWindow { background-color: %1; }").arg(palette::BG));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(16, 16, 16, 16);
  auto* card = new QFrame(this);
  card->setObjectName(QStringLiteral("callCard"));
  card->setStyleSheet(
      QStringLiteral("#callCard { background-color: %1; border-radius: 14px; }").arg(palette::PANEL));
  outer->addWidget(card);

  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addSpacing(16);
  column->addWidget(centred_label(QStringLiteral("App call"), 12, false, palette::MUTED, card));
  column->addSpacing(4);
  column->addWidget(
      centred_label(QString::fromStdString(peer_name), 18, true, palette::TEXT, card));
  column->addSpacing(8);
  status_label = centred_label(QStringLiteral("Starting…"), 12, false, palette::MUTED, card);
  // Status texts vary in length, so they wrap within 260 pixels; the window's size is fixed and
  // cannot grow for them.
  status_label->setWordWrap(true);
  status_label->setFixedWidth(260);
  column->addWidget(status_label, 0, Qt::AlignHCenter);
  column->addSpacing(16);

  end_button = new QPushButton(QStringLiteral("End Call"), card);
  end_button->setObjectName(QStringLiteral("endCallButton"));
  end_button->setFixedHeight(38);
  end_button->setFont(pixel_font(14, true));
  end_button->setCursor(Qt::PointingHandCursor);
  end_button->setStyleSheet(
      QStringLiteral("#endCallButton { background-color: %1; color: #FFFFFF; border: none;"
                     " border-radius: 8px; font-size: 14px; font-weight: bold; }"
                     "#endCallButton:hover { background-color: %2; }")
          .arg(palette::END_CALL, palette::END_CALL_HOVER));
  auto* button_row = new QHBoxLayout;
  button_row->setContentsMargins(20, 0, 20, 0);
  button_row->addWidget(end_button);
  column->addLayout(button_row);
  column->addSpacing(16);
  column->addStretch(1);
  connect(end_button, &QPushButton::clicked, this, ui_thread::guarded([this] { _hang_up(); }));

  // The session reports on its socket thread; only posting to the UI thread happens there. The
  // pointer is taken here, on the UI thread, so a report arriving after the window is gone is
  // dropped by run_on_ui.
  const QPointer<QObject> owner(this);
  auto on_status = [owner](const std::string& text) {
    ui_thread::run_on_ui(owner, 0, [owner, text = QString::fromStdString(text)] {
      // The pointer is checked again when the posted call runs, because the window may have been
      // destroyed since the report was posted.
      if (auto* window = qobject_cast<InAppCallWindow*>(owner.data()))
        window->status_label->setText(text);
    });
  };
  auto on_ended = [owner] {
    ui_thread::run_on_ui(owner, 0, [owner] {
      if (auto* window = qobject_cast<InAppCallWindow*>(owner.data())) window->_close_window();
    });
  };
  _voice = std::make_unique<AppVoiceCall>(ws_url, std::move(on_status), std::move(on_ended),
                                          std::move(voice_options));
  show();
  // Started last, when the labels that the reports write to exist and the window is on screen.
  _voice->start();
}

InAppCallWindow::~InAppCallWindow() {
  // Reached with _closed still false when the window is destroyed without being closed, for
  // instance along with its master. Neither on_hangup nor closed() runs in that case.
  if (!_closed) {
    _closed = true;
    _voice->stop();
  }
}

void InAppCallWindow::_hang_up() {
  if (_closed) return;
  // Set before stop() and the callback, so that a nested call, such as on_hangup closing this
  // window, returns at the check above instead of stopping the session twice.
  _closed = true;
  _voice->stop();
  if (_on_hangup) {
    try {
      _on_hangup();
    } catch (...) {
      // Telling the server is best effort; the window closes regardless.
    }
  }
  _close_window();
}

// _closed means the session has been stopped, _close_reported that the window has gone. After a
// hang-up the first is already true, so stopping is skipped but the window is still hidden and
// closed() sent. When the session ended by itself both are false and both steps run. A second call
// does nothing.
void InAppCallWindow::_close_window() {
  if (!_closed) {
    _closed = true;
    _voice->stop();
  }
  if (_close_reported) return;
  _close_reported = true;
  hide();
  // Deletion waits for the event loop, as this may run inside the button's click handler or
  // closeEvent, which still use the window. Receivers of closed() can therefore still reach it
  // too.
  deleteLater();
  emit closed();
}

void InAppCallWindow::closeEvent(QCloseEvent* event) {
  // Closing the window by its frame counts as hanging up. After an earlier hang-up or end,
  // _hang_up returns at once.
  ui_thread::guard([this] { _hang_up(); });
  event->accept();
}
