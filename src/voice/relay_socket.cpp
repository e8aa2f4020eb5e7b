#include "voice/relay_socket.h"

#include <exception>

#if defined(__linux__)
#include <map>
#include <mutex>
#include <utility>

#include "core/dynamic_library.h"
#include "core/platform.h"
#endif

namespace relay_socket {

#if defined(__linux__)

namespace {

// Each module file loaded so far, with its factory. Modules are never unloaded: a socket's code
// must outlive every socket. A file that failed to load is tried again by the next call.
struct Module {
  std::unique_ptr<DynamicLibrary> lib;
  Factory factory = nullptr;
};

Factory load_factory(const std::string& file, std::string& error) {
  static std::mutex lock;
  static auto* loaded = new std::map<std::string, Module>;
  std::lock_guard guard(lock);
  if (auto it = loaded->find(file); it != loaded->end()) return it->second.factory;
  Module module{std::make_unique<DynamicLibrary>(file.c_str(), "The call relay module"), nullptr};
  module.factory = module.lib->get<Factory>(FACTORY);
  if (!module.lib->ok()) {
    error = module.lib->error();
    return nullptr;
  }
  return loaded->emplace(file, std::move(module)).first->second.factory;
}

// Beside the running executable, wherever it was started from: in the build tree, and in the
// installation folder. Never the current folder or a search path someone else could set.
std::string default_module_file(std::string& error) {
  try {
    return (platform::executable_path().parent_path() / MODULE_FILE).string();
  } catch (const std::exception& e) {
    error = std::string("The call relay module (") + MODULE_FILE + ") could not be found: " + e.what();
    return {};
  }
}

}  // namespace

std::unique_ptr<RelaySocket> create(const std::string& module_file, std::string& error) {
  error.clear();
  const std::string file = module_file.empty() ? default_module_file(error) : module_file;
  if (file.empty()) return nullptr;
  const Factory factory = load_factory(file, error);
  if (!factory) return nullptr;
  std::unique_ptr<RelaySocket> socket(factory());
  if (!socket) error = std::string("The call relay module (") + MODULE_FILE + ") made no socket.";
  return socket;
}

#else

// Linked into the program: nothing to load.
std::unique_ptr<RelaySocket> create(const std::string&, std::string& error) {
  error.clear();
  return std::unique_ptr<RelaySocket>(velto_relay_socket_create());
}

#endif

}  // namespace relay_socket
