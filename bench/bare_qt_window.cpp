// The yardstick for the client's start: a bare Qt Widgets window of the same size with a line edit
// and a button. With VELTO_STARTUP_TRACE set it reports its first mapping like the client does.
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Bare"));
  window.resize(420, 720);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLineEdit(&window));
  layout->addWidget(new QPushButton(QStringLiteral("Start"), &window));
  window.show();
  MapTrace trace;
  if (std::getenv("VELTO_STARTUP_TRACE")) window.windowHandle()->installEventFilter(&trace);
  return QApplication::exec();
}
