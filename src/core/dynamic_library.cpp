#include "core/dynamic_library.h"

#if defined(__linux__)
#include <dlfcn.h>

#include <utility>

DynamicLibrary::DynamicLibrary(const char* file, std::string what)
    : handle_(::dlopen(file, RTLD_NOW | RTLD_LOCAL)), what_(std::move(what)) {
  if (!handle_) fail(file);
}

void* DynamicLibrary::symbol(const char* name) {
  if (!handle_) return nullptr;
  void* fn = ::dlsym(handle_, name);
  if (!fn) fail(name);
  return fn;
}

void DynamicLibrary::fail(const char* missing) {
  if (!error_.empty()) return;
  const char* reason = ::dlerror();
  error_ = what_ + " could not be loaded (" + missing + "): " + (reason ? reason : "not found");
}

#else

// Elsewhere the program links its libraries directly; nothing is loaded by hand.
DynamicLibrary::DynamicLibrary(const char* file, std::string what) : what_(std::move(what)) { fail(file); }
void* DynamicLibrary::symbol(const char*) { return nullptr; }
void DynamicLibrary::fail(const char* missing) {
  if (error_.empty()) error_ = what_ + " could not be loaded (" + missing + "): not supported here";
}

#endif
