#include "core/platform.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace platform {

namespace {

[[noreturn]] void throw_errno(const char* what, const fs::path& p, int err) {
  throw fs::filesystem_error(what, p, std::error_code(err, std::generic_category()));
}

#ifdef _WIN32
std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string narrow(const wchar_t* s) {
  int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<std::size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
  return out;
}
#endif

}  // namespace

fs::path executable_path() {
#ifdef _WIN32
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      throw fs::filesystem_error("cannot locate the executable", std::error_code(static_cast<int>(GetLastError()), std::system_category()));
    }
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);
  }
  return fs::canonical(fs::path(buf));
#else
  return fs::canonical("/proc/self/exe");
#endif
}

fs::path user_base_dir() {
  if (auto appdata = get_env("APPDATA"); appdata && !appdata->empty()) {
    return fs::absolute(path_from_utf8(*appdata));
  }
#ifdef _WIN32
  auto home = get_env("USERPROFILE");
  if (!home || home->empty()) {
    throw fs::filesystem_error("cannot find the user's home folder",
                               std::make_error_code(std::errc::no_such_file_or_directory));
  }
  return fs::absolute(path_from_utf8(*home)) / "AppData" / "Roaming";
#else
  if (auto xdg = get_env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && path_from_utf8(*xdg).is_absolute()) {
    return path_from_utf8(*xdg);
  }
  std::string home = get_env("HOME").value_or("");
  if (home.empty()) {
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
  }
  if (home.empty()) {
    throw fs::filesystem_error("cannot find the user's home folder",
                               std::make_error_code(std::errc::no_such_file_or_directory));
  }
  return fs::absolute(fs::path(home)) / ".config";
#endif
}

std::optional<std::string> get_env(const std::string& name) {
#ifdef _WIN32
  // The process environment block, not the C runtime's copy: only the block can hold a variable
  // whose value is empty. A zero result means absent, or present and empty, told apart by the
  // last error.
  const std::wstring wname = widen(name);
  std::wstring buf(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(wname.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < buf.size()) {
      buf.resize(n);
      return narrow(buf.c_str());
    }
    buf.resize(n);  // n counts the terminating null when the buffer was too small
  }
#else
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
#endif
}

bool set_env_if_absent(const std::string& name, const std::string& value) {
  if (get_env(name)) return false;
  set_env(name, value);
  return true;
}

void set_env(const std::string& name, const std::string& value) {
#ifdef _WIN32
  const std::wstring wname = widen(name), wvalue = widen(value);
  // The C runtime's copy (read by libraries through getenv) cannot hold an empty value: setting
  // "" deletes it there. The environment block keeps it, and get_env reads the block.
  _wputenv_s(wname.c_str(), wvalue.c_str());
  SetEnvironmentVariableW(wname.c_str(), wvalue.c_str());
#else
  ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

void unset_env(const std::string& name) {
#ifdef _WIN32
  const std::wstring wname = widen(name);
  _wputenv_s(wname.c_str(), L"");
  SetEnvironmentVariableW(wname.c_str(), nullptr);
#else
  ::unsetenv(name.c_str());
#endif
}

fs::path path_from_utf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string_view text_line_end() {
#ifdef _WIN32
  return "\r\n";
#else
  return "\n";
#endif
}

bool read_file(const fs::path& path, std::string& out, std::error_code& err) {
  out.clear();
  err.clear();
#ifdef _WIN32
  const int fd = _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
#else
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
  if (fd < 0) {
    err.assign(errno, std::generic_category());
    return false;
  }
  char buf[16 * 1024];
  for (;;) {
#ifdef _WIN32
    const int n = _read(fd, buf, sizeof buf);
#else
    const ssize_t n = ::read(fd, buf, sizeof buf);
#endif
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      err.assign(errno, std::generic_category());
      break;
    }
  }
#ifdef _WIN32
  _close(fd);
#else
  ::close(fd);
#endif
  if (err) out.clear();
  return !err;
}

void write_new_private_file(const fs::path& path, std::string_view data) {
#ifdef _WIN32
  int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
#endif
  if (fd < 0) throw_errno("cannot create file", path, errno);
  std::size_t done = 0;
  while (done < data.size()) {
#ifdef _WIN32
    int n = _write(fd, data.data() + done, static_cast<unsigned>(data.size() - done));
#else
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
#endif
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
#ifdef _WIN32
      _close(fd);
#else
      ::close(fd);
#endif
      throw_errno("cannot write file", path, err);
    }
    done += static_cast<std::size_t>(n);
  }
#ifdef _WIN32
  int rc = _commit(fd);
  int err = errno;
  if (_close(fd) != 0 && rc == 0) {
    rc = -1;
    err = errno;
  }
#else
  int rc = ::fsync(fd);
  int err = errno;
  if (::close(fd) != 0 && rc == 0) {
    rc = -1;
    err = errno;
  }
#endif
  if (rc != 0) throw_errno("cannot write file", path, err);
}

unsigned long process_id() {
#ifdef _WIN32
  return static_cast<unsigned long>(_getpid());
#else
  return static_cast<unsigned long>(::getpid());
#endif
}

void tune_heap() {
#ifdef __GLIBC__
  // A full reload's answer (megabytes of JSON for a long conversation) is read on a worker, in
  // that worker's arena. glibc's sliding thresholds rise after the first big buffer, up to tens of
  // MiB before the top of an arena is given back, and malloc_trim never trims that top in a
  // worker's arena: each reload then kept ~25 MiB per arena. Fixed thresholds give it back when
  // the answer is freed. The workers keep arenas of their own: sharing two arenas between the UI
  // thread and every worker pinned freed blocks behind live ones, and each reload kept ~0.4 MiB.
  constexpr int ONE_MIB = 1 << 20;
  mallopt(M_MMAP_THRESHOLD, ONE_MIB);
  mallopt(M_TRIM_THRESHOLD, ONE_MIB);
#endif
}

}  // namespace platform
