// The main() of the widget benchmarks: Google Benchmark inside a Qt application, offscreen
// unless the caller picked a platform.
#include <QApplication>
#include <benchmark/benchmark.h>

#include "core/platform.h"

int main(int argc, char** argv) {
  platform::tune_heap();  // as the client's own main() does
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
