#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QScrollBar>

#include "threads/ui_thread.h"
#include "ui/chat/chat_column.h"
#include "ui/chat/chat_ui.h"

namespace chat_ui {

namespace {

constexpr int BOTTOM_SPACER_HEIGHT = 16;

// Widget calls may meet a list half torn down; no pin ever reports anything.
template <class F>
void quietly(F&& fn) noexcept {
  try {
    fn();
  } catch (...) {
  }
}

}  // namespace

bool ChatList::eventFilter(QObject* watched, QEvent* event) {
  const bool resized = watched == content_ && event->type() == QEvent::Resize;
  const bool handled = QScrollArea::eventFilter(watched, event);
  // A wider or narrower list re-wraps the texts, without drawing the conversation again.
  if (resized) ui_thread::guard([this] { rewrap(); });
  // The pin itself may resize the content once more; that nested event needs no second pin.
  if (resized && anchor_ && !pinning_) {
    ui_thread::guard([this] { keep_anchor(); });
  } else if (resized && auto_scroll_bound_ && !pinning_) {
    ui_thread::guard([this] { pin_chat_bottom_spacer(this); });
  }
  if (resized) ui_thread::guard([this] { update_visible_rows(); });
  return handled;
}

void _snap_chat_bottom(ChatList* parent) {
  if (!parent) return;
  // The rows near the view are shown (and measured) once the view is at the bottom.
  const bool was_snapping = parent->snapping_;
  parent->snapping_ = true;
  parent->anchor_.clear();  // to the newest: no longer reading back
  quietly([&] {
    QWidget* content = parent->widget();
    if (!content) return;
    parent->lay_out_pending_rows();
    parent->rows_->lay_out_now();
    // The scroll area resizes its content and sets the scroll range when it handles a layout
    // request; sending one makes the sizes of rows added just now final before the view moves.
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(parent, &request);
    QScrollBar* bar = parent->verticalScrollBar();
    bar->setValue(bar->maximum());
  });
  parent->snapping_ = was_snapping;
  quietly([&] {
    if (parent->widget()) parent->update_visible_rows();
  });
}

void pin_chat_bottom_spacer(ChatList* parent) {
  if (!parent) return;
  const bool was_pinning = parent->pinning_;
  parent->pinning_ = true;
  quietly([&] {
    QLayout* rows = parent->rows_layout();
    if (!parent->_chat_bottom_spacer) {
      auto* spacer = new QWidget(parent->content());
      spacer->setObjectName("chat_bottom_spacer");
      spacer->setFixedHeight(BOTTOM_SPACER_HEIGHT);
      spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      spacer->setAttribute(Qt::WA_TranslucentBackground);
      parent->_chat_bottom_spacer = spacer;
      rows->addWidget(spacer);
      // Shown now rather than when the event loop gets to it, so that this snap counts it.
      spacer->show();
    } else if (rows->itemAt(rows->count() - 1)->widget() != parent->_chat_bottom_spacer.data()) {
      // Only moved when something went in after it: moving it invalidates the whole column.
      rows->removeWidget(parent->_chat_bottom_spacer.data());
      rows->addWidget(parent->_chat_bottom_spacer.data());
    }
  });
  _snap_chat_bottom(parent);
  parent->pinning_ = was_pinning;
}

void scroll_chat_to_bottom(ChatList* parent) {
  if (!parent) return;
  pin_chat_bottom_spacer(parent);
  quietly([&] {
    QPointer<ChatList> list(parent);
    const int serial = parent->scroll_serial();
    for (int delay : {1, 60}) {
      ui_thread::run_on_ui(QPointer<QObject>(parent), delay, [list, serial] {
        // Scrolled meanwhile: the customer's view wins over a late layout pass.
        if (list && list->scroll_serial() == serial) pin_chat_bottom_spacer(list.data());
      });
    }
  });
}

void bind_chat_autoscroll(ChatList* parent) {
  if (!parent || parent->auto_scroll_bound_) return;
  // The list's own flag, not a process-wide set of addresses: a new list that happens to reuse
  // a destroyed list's address still gets its handler.
  parent->auto_scroll_bound_ = true;
}

void reset_chat_scroll(ChatList* parent) {
  if (!parent) return;
  quietly([&] {
    if (QWidget* spacer = parent->_chat_bottom_spacer.data()) {
      parent->rows_layout()->removeWidget(spacer);
      delete spacer;
    }
  });
  parent->_chat_bottom_spacer.clear();
}

}  // namespace chat_ui
