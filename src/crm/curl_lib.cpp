// libcurl is loaded on first use rather than with the program: it brings two TLS stacks, Kerberos,
// LDAP and SSH with it, and linking them costs every start several milliseconds of symbol binding
// before main and the memory of their relocated pages, while the first request runs on a worker
// anyway. The functions the HTTP layer calls are defined here and forward to the library, loaded
// once on the first call (curl_global_init is thread-safe from libcurl 7.84 on); when it cannot be
// loaded, each fails as libcurl itself fails. Linux only: elsewhere the program links libcurl.
#include "crm/curl_lib.h"

#if defined(__linux__)

#include <curl/curl.h>

#include <cstdarg>

#include "core/dynamic_library.h"

// The headers wrap these in type-checking macros; the definitions below are the functions.
#undef curl_easy_setopt
#undef curl_easy_getinfo
#undef curl_share_setopt

namespace {

struct Curl {
  DynamicLibrary lib{"libcurl.so.4", "The HTTP library (libcurl)"};
  decltype(&curl_global_init) global_init = lib.get<decltype(&curl_global_init)>("curl_global_init");
  decltype(&curl_easy_init) easy_init = lib.get<decltype(&curl_easy_init)>("curl_easy_init");
  decltype(&curl_easy_setopt) easy_setopt = lib.get<decltype(&curl_easy_setopt)>("curl_easy_setopt");
  decltype(&curl_easy_perform) easy_perform = lib.get<decltype(&curl_easy_perform)>("curl_easy_perform");
  decltype(&curl_easy_getinfo) easy_getinfo = lib.get<decltype(&curl_easy_getinfo)>("curl_easy_getinfo");
  decltype(&curl_easy_reset) easy_reset = lib.get<decltype(&curl_easy_reset)>("curl_easy_reset");
  decltype(&curl_easy_cleanup) easy_cleanup = lib.get<decltype(&curl_easy_cleanup)>("curl_easy_cleanup");
  decltype(&curl_easy_strerror) easy_strerror = lib.get<decltype(&curl_easy_strerror)>("curl_easy_strerror");
  decltype(&curl_slist_append) slist_append = lib.get<decltype(&curl_slist_append)>("curl_slist_append");
  decltype(&curl_slist_free_all) slist_free_all = lib.get<decltype(&curl_slist_free_all)>("curl_slist_free_all");
  decltype(&curl_share_init) share_init = lib.get<decltype(&curl_share_init)>("curl_share_init");
  decltype(&curl_share_setopt) share_setopt = lib.get<decltype(&curl_share_setopt)>("curl_share_setopt");
};

Curl& curl() {
  // Never unloaded: detached workers may still be inside a request when the process ends.
  static auto* lib = new Curl;
  return *lib;
}

bool loaded() { return curl().lib.ok(); }

// A function pointer of any type passes through a variadic call as this one.
using AnyFunction = void (*)();

}  // namespace

namespace http {

std::string curl_load_error() { return curl().lib.error(); }

}  // namespace http

extern "C" {

CURLcode curl_global_init(long flags) { return loaded() ? curl().global_init(flags) : CURLE_FAILED_INIT; }

CURL* curl_easy_init(void) { return loaded() ? curl().easy_init() : nullptr; }

// Each option takes one argument, whose type its number's range says.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  if (!loaded()) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    rc = curl().easy_setopt(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    rc = curl().easy_setopt(handle, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    rc = curl().easy_setopt(handle, option, va_arg(args, AnyFunction));
  } else if (option < CURLOPTTYPE_BLOB) {
    rc = curl().easy_setopt(handle, option, va_arg(args, curl_off_t));
  } else {
    rc = curl().easy_setopt(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return rc;
}

CURLcode curl_easy_perform(CURL* handle) { return loaded() ? curl().easy_perform(handle) : CURLE_FAILED_INIT; }

// Every query takes one pointer to where the answer goes.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  if (!loaded()) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  const CURLcode rc = curl().easy_getinfo(handle, info, va_arg(args, void*));
  va_end(args);
  return rc;
}

void curl_easy_reset(CURL* handle) {
  if (loaded()) curl().easy_reset(handle);
}

void curl_easy_cleanup(CURL* handle) {
  if (loaded()) curl().easy_cleanup(handle);
}

const char* curl_easy_strerror(CURLcode code) {
  return loaded() ? curl().easy_strerror(code) : curl().lib.error().c_str();
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return loaded() ? curl().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (loaded()) curl().slist_free_all(list);
}

CURLSH* curl_share_init(void) { return loaded() ? curl().share_init() : nullptr; }

CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  if (!loaded()) return CURLSHE_NOT_BUILT_IN;
  va_list args;
  va_start(args, option);
  CURLSHcode rc;
  switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
      rc = curl().share_setopt(share, option, va_arg(args, int));
      break;
    case CURLSHOPT_LOCKFUNC:
    case CURLSHOPT_UNLOCKFUNC:
      rc = curl().share_setopt(share, option, va_arg(args, AnyFunction));
      break;
    default:
      rc = curl().share_setopt(share, option, va_arg(args, void*));
      break;
  }
  va_end(args);
  return rc;
}

}  // extern "C"

#else

namespace http {

std::string curl_load_error() { return {}; }

}  // namespace http

#endif
