#pragma once
// The bare yardstick windows' common part: the window itself, and with VELTO_STARTUP_TRACE set,
// the first time it is exposed on screen written to stderr the way the client's trace writes it.
#include <QEvent>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>

// A window of the client's size with a line edit and a button.
inline void build_bare_window(QWidget& window) {
  window.setWindowTitle(QStringLiteral("Bare"));
  window.resize(420, 720);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLineEdit(&window));
  layout->addWidget(new QPushButton(QStringLiteral("Start"), &window));
}

class MapTrace : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* handle = qobject_cast<QWindow*>(watched);
    if (!done_ && event->type() == QEvent::Expose && handle && handle->isExposed()) {
      done_ = true;
      const auto now = std::chrono::steady_clock::now().time_since_epoch();
      std::fprintf(stderr, "velto-startup: mapped 0 mono_ns=%lld\n",
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
      std::fflush(stderr);
    }
    return false;
  }

 private:
  bool done_ = false;
};
