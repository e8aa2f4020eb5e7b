/*
 * Formats a QDateTime through chat_time's clock formatter, dropping date and seconds.
 */
#include "ui/chat/chat_ui.h"

std::string chat_ui::format_chat_time(const QDateTime& local_value) {
  const QTime t = local_value.time();
  return chat_time::format_clock(t.hour(), t.minute());
}
