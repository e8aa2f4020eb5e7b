/*
 * Follows the system's reachability through a plain QObject and its meta-object, and signals when
 * the network returns after an outage. start() gets the backend from a factory, found in a module
 * on Linux and linked in elsewhere, and connects its change signal to backend_changed(). That slot
 * reads the property and hands the number to reachability_changed(), which remembers the outage.
 */
#include "session/network_watch.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include <QMetaMethod>
#include <QVariant>

#if defined(__linux__)
#include "core/dynamic_library.h"
#include "core/platform.h"
#else
extern "C" QObject* velto_network_information();
#endif

namespace {

constexpr int DISCONNECTED = 1;
constexpr int ONLINE = 4;

using Factory = QObject* (*)();

#if defined(__linux__)
// Beside the running executable, as the call relay's module is; never unloaded (the backend's code
// lives as long as the application).
Factory load_factory(std::string& error) {
  // Only a success is remembered; after a failure another call would try the load again.
  static Factory factory = nullptr;
  if (factory) return factory;
  try {
    const std::string file =
        (platform::executable_path().parent_path() / NetworkWatch::MODULE_FILE).string();
    auto loaded = std::make_unique<DynamicLibrary>(file.c_str(), "The network watch module");
    factory = loaded->get<Factory>(NetworkWatch::FACTORY);
    if (!loaded->ok()) {
      error = loaded->error();
      factory = nullptr;
      return nullptr;
    }
    // Giving up ownership keeps the module loaded, so the factory pointer stays valid.
    static_cast<void>(loaded.release());
  } catch (const std::exception& e) {
    error = e.what();
  }
  return factory;
}
#else
Factory load_factory(std::string&) { return &velto_network_information; }
#endif

}  // namespace

NetworkWatch::NetworkWatch(QObject* parent) : QObject(parent) {}

bool NetworkWatch::start() {
  if (started_) return watching();
  started_ = true;
  std::string error;
  const Factory factory = load_factory(error);
  QObject* backend = factory ? factory() : nullptr;
  if (!backend) {
    std::fprintf(stderr, "network watch: %s; retries keep their waits\n",
                 error.empty() ? "no reachability backend" : error.c_str());
    return false;
  }
  const QMetaObject* meta = backend->metaObject();
  reachability_ = meta->property(meta->indexOfProperty("reachability"));
  const QMetaMethod notify = reachability_.notifySignal();
  // The slot is looked up by its text, so renaming it fails here at run time and not at compile
  // time.
  const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("backend_changed()"));
  if (!reachability_.isValid() || !notify.isValid() || !connect(backend, notify, this, slot)) {
    std::fprintf(stderr, "network watch: the backend reports no reachability\n");
    return false;
  }
  backend_ = backend;
  // Reads the present state at once, so an outage that began before start() is noticed.
  backend_changed();
  return true;
}

void NetworkWatch::backend_changed() {
  if (backend_) reachability_changed(reachability_.read(backend_).toInt());
}

void NetworkWatch::reachability_changed(int reachability) {
  // The sequence 1, 3, 4 signals once, at 4; a 4 with no 1 before it signals nothing.
  if (reachability == DISCONNECTED) {
    down_ = true;
  } else if (reachability == ONLINE && down_) {
    down_ = false;
    emit network_back();
  }
}
