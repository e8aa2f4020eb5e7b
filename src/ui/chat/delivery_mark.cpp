/*
 * Puts a failed-send status line on outgoing chat rows and reads it back; the line's text is
 * itself the record of the failure, so setter and getter must use the same string.
 */
#include "ui/chat/delivery_mark.h"

#include <QColor>
#include <QLabel>
#include <QWidget>

#include "ui/chat/chat_row.h"

namespace chat_ui {
namespace {

constexpr const char* MARK_COLOUR = "#F15C6D";

ChatRow* outgoing_row(QWidget* row) {
  auto* chat_row = dynamic_cast<ChatRow*>(row);
  return chat_row && chat_row->kind() == ChatRow::Kind::Outgoing ? chat_row : nullptr;
}

}  // namespace

void set_row_not_delivered(QWidget* row, bool not_delivered) {
  ChatRow* chat_row = outgoing_row(row);
  if (!chat_row) return;
  chat_row->set_status_line(not_delivered ? QLatin1String(NOT_DELIVERED) : QString(), QColor(QLatin1String(MARK_COLOUR)));
  if (QLabel* mark = chat_row->status_line()) mark->setAccessibleName(QLatin1String(NOT_DELIVERED));
}

bool row_not_delivered(const QWidget* row) {
  // The cast is needed because outgoing_row() takes a non-const pointer; the row is just read
  // here.
  ChatRow* chat_row = outgoing_row(const_cast<QWidget*>(row));
  return chat_row && chat_row->status_line() && chat_row->status_line()->text() == QLatin1String(NOT_DELIVERED);
}

}  // namespace chat_ui
