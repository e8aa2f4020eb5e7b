// The yardstick for the client's start: a bare Qt Widgets window of the same size with a line edit
// and a button. With VELTO_STARTUP_TRACE set it reports its first mapping like the client does.
#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>

#include "bare_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  build_bare_window(window);
  window.show();
  MapTrace trace;
  if (std::getenv("VELTO_STARTUP_TRACE")) window.windowHandle()->installEventFilter(&trace);
  return QApplication::exec();
}
