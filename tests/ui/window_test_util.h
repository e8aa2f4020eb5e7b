#pragma once
// Helpers for the window tests: a temporary user-data folder, and reading the chat list back.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QLabel>
#include <QTextDocumentFragment>
#include <QWidget>

#include "app/chat_ui.h"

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
  for (QWidget* row : list->rows()) {
    DrawnRow d;
    if (row->findChild<QWidget*>(QStringLiteral("chat_system_pill"))) {
      d.kind = "system";
      d.text = label_text(row->findChild<QLabel*>(QStringLiteral("chat_system_text")));
    } else {
      d.kind = row->findChild<QWidget*>(QStringLiteral("chat_bubble_out")) ? "out" : "in";
      d.label = label_text(row->findChild<QLabel*>(QStringLiteral("chat_sender")));
      d.text = label_text(row->findChild<QLabel*>(QStringLiteral("chat_text")));
    }
    out.push_back(d);
  }
  return out;
}
