#pragma once
// The strip over the composer that says the support package has no messages left, with the
// server's upgrade text and a way to ring support instead. It only informs: the entry stays usable
// (the local answers need no quota, and the server may still say otherwise).
#include <string>

#include <QFrame>

#include "core/json_util.h"

class QLabel;
class QPushButton;

namespace quota_banner {
// The usage says that no assistant messages are left while the assistant answers. Only a figure
// the server sent counts; a missing one is not 0.
bool used_up(const Json& usage, const std::string& chat_mode);
}  // namespace quota_banner

class QuotaBanner : public QFrame {
  Q_OBJECT

 public:
  explicit QuotaBanner(QWidget* parent = nullptr);
  // Shows or hides the banner for the session's usage and chat mode.
  void show_for(const Json& usage, const std::string& chat_mode);

  QLabel* text_label = nullptr;
  QPushButton* call_button = nullptr;

 signals:
  void call_requested();
};
