#pragma once
// The drawing of one render step: the entries it added, in order, drawn a slice at a time.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QPointer>

#include "session/conversation.h"
#include "ui/customer_chat.h"

struct CustomerChatApp::RenderJob {
  std::uint64_t id = 0;
  QPointer<SupportSession> session;  // whose conversation it draws; once that ends, nothing
  conversation_data::Applying applying;  // its out is what is drawn
  bool drawing = false;                  // the batch is applied; its entries are being drawn
  std::size_t start = 0;  // arrivals before it go into the transcript only
  std::size_t at = 0;     // the next arrival to draw
  bool full_reload = false;
  bool added = false;
  std::optional<std::string> delivered_late;
  std::function<void()> then;
};
