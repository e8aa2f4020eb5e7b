/*
 * Decides from the session's usage whether the assistant's messages are used up, and shows or
 * hides a strip to match. Each show_for() call does the whole update: it asks used_up(), then
 * either hides the strip or writes its text afresh. The button only emits call_requested();
 * placing the call is left to whoever is connected.
 */
#include "ui/composer/quota_banner.h"
#include "ui/ui_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "threads/ui_thread.h"
#include "ui/theme.h"
#include "ui/window_style.h"

namespace quota_banner {

bool used_up(const Json& usage, const std::string& chat_mode) {
  // In human mode the assistant's quota does not matter, whatever the figure says.
  if (chat_mode == "human" || !usage.is_object()) return false;
  const Json* left = json_util::find(usage, "ai_remaining");
  if (!left) return false;
  // Zero and anything below count as used up: 0 and -1 give true, 1 gives false.
  if (left->is_number()) return left->get<double>() <= 0;
  // A figure sent as a string counts too; one that yields no number is treated like a missing
  // figure.
  if (left->is_string()) {
    const auto n = json_util::to_id(*left);
    return n && *n <= 0;
  }
  return false;
}

}  // namespace quota_banner

QuotaBanner::QuotaBanner(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("quota_banner"));
  ui_text::set_accessible_name(this, QT_TRANSLATE_NOOP("UiText", "Support package used up"));
  // Amber on the dark panel: a notice, not an error.
  setStyleSheet(QStringLiteral("QFrame#quota_banner { background: #4A3B12; border-radius: 8px; }"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 6, 8, 6);
  row->setSpacing(8);
  text_label = new QLabel(this);
  text_label->setObjectName(QStringLiteral("quota_banner_text"));
  text_label->setWordWrap(true);
  text_label->setFont(window_style::px_font(11));
  text_label->setStyleSheet(QStringLiteral("color: #FFF4D6; background: transparent;"));
  // The upgrade message comes from the server and is shown as sent, with nothing in it rendered as
  // HTML.
  text_label->setTextFormat(Qt::PlainText);
  row->addWidget(text_label, 1);
  call_button = new QPushButton(UiText::tr("📞 Call support"), this);
  call_button->setObjectName(QStringLiteral("quota_banner_call"));
  call_button->setCursor(Qt::PointingHandCursor);
  call_button->setFixedHeight(28);
  call_button->setStyleSheet(window_style::button_style(theme::CALL_BTN, theme::CALL_BTN_HOVER));
  row->addWidget(call_button, 0, Qt::AlignVCenter);
  connect(call_button, &QPushButton::clicked, this,
          ui_thread::guarded([this](bool) { emit call_requested(); }));
  hide();
}

void QuotaBanner::show_for(const Json& usage, const std::string& chat_mode) {
  if (!quota_banner::used_up(usage, chat_mode)) {
    hide();
    return;
  }
  QString text = UiText::tr("Your support package has no messages left.");
  const std::string upgrade = json_util::get_text(usage, "upgrade_message");
  // Without an upgrade message the fixed sentence stands alone, with no trailing space.
  if (!upgrade.empty()) text += QLatin1Char(' ') + QString::fromStdString(upgrade);
  text_label->setText(text);
  setAccessibleDescription(text);
  show();
}
