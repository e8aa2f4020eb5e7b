#pragma once
// A shared library loaded at run time, with the functions taken from it by name. Used where the
// program loads a library on first use instead of with the program (Linux).
#include <string>

class DynamicLibrary {
 public:
  // `what` names the library in the error text, e.g. "The audio library".
  DynamicLibrary(const char* file, std::string what);
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // False once the library or any function asked for is missing; error() then says which.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  template <class Fn>
  Fn get(const char* name) {
    return reinterpret_cast<Fn>(symbol(name));
  }

 private:
  void* symbol(const char* name);
  void fail(const char* missing);

  void* handle_ = nullptr;
  std::string what_;
  std::string error_;
};
