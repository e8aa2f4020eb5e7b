#pragma once
// Helpers for the window tests: a temporary user-data folder, and reading the chat list back.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QLabel>
#include <QTextDocumentFragment>
#include <QWidget>

#include "ui/chat/chat_ui.h"

// Sets (or, given null, removes) TZ and rereads it, the same way on Windows and POSIX.
inline void set_tz(const char* tz) {
#ifdef _WIN32
  _putenv_s("TZ", tz ? tz : "");  // an empty value removes the variable
  _tzset();
#else
  if (tz) {
    setenv("TZ", tz, 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
#endif
}

// Points APPDATA at a fresh folder for the test's life, so the saved sign-in is the test's own.
class TempAppData {
 public:
  TempAppData() {
    if (qEnvironmentVariableIsSet("APPDATA")) old_ = qEnvironmentVariable("APPDATA").toStdString();
    dir_ = std::filesystem::temp_directory_path() /
           ("velto-uiA-" + std::to_string(QCoreApplication::applicationPid()) + "-" + std::to_string(counter()++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    qputenv("APPDATA", QByteArray::fromStdString(dir_.string()));
  }
  ~TempAppData() {
    if (old_) {
      qputenv("APPDATA", QByteArray::fromStdString(*old_));
    } else {
      qunsetenv("APPDATA");
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempAppData(const TempAppData&) = delete;
  TempAppData& operator=(const TempAppData&) = delete;
  std::filesystem::path user_dir() const { return dir_ / "VeltoSupport"; }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::filesystem::path dir_;
  std::optional<std::string> old_;
};

// One drawn row of the chat list, as the customer sees it.
struct DrawnRow {
  std::string kind;  // "out", "in", "system"
  std::string label;  // the sender label, "" when none
  std::string text;
};

inline bool operator==(const DrawnRow& a, const DrawnRow& b) {
  return a.kind == b.kind && a.label == b.label && a.text == b.text;
}
inline void PrintTo(const DrawnRow& r, std::ostream* os) {
  *os << "{" << r.kind << ", \"" << r.label << "\", \"" << r.text << "\"}";
}

inline std::string label_text(const QLabel* l) {
  if (!l) return {};
  if (l->textFormat() == Qt::RichText) return QTextDocumentFragment::fromHtml(l->text()).toPlainText().toStdString();
  return l->text().toStdString();
}

inline std::vector<DrawnRow> drawn_rows(chat_ui::ChatList* list) {
  std::vector<DrawnRow> out;
  for (QWidget* w : list->rows()) {
    auto* row = dynamic_cast<chat_ui::ChatRow*>(w);
    if (!row) continue;  // not a message (a separator)
    DrawnRow d;
    if (row->kind() == chat_ui::ChatRow::Kind::System) {
      d.kind = "system";
    } else {
      d.kind = row->kind() == chat_ui::ChatRow::Kind::Outgoing ? "out" : "in";
      d.label = row->sender_text().toStdString();
    }
    d.text = row->body_text().toStdString();
    out.push_back(d);
  }
  return out;
}
