#include "crm/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <utility>

#include "crm/curl_lib.h"
#include "core/paths.h"

namespace http {
namespace {

// Idle handles kept for reuse. Each keeps its open connection, so a short-lived worker that checks
// one out talks over the connection the previous worker left open.
constexpr std::size_t POOL_CAPACITY = 8;

// The default overall limit: a few time-outs for the answer, plus time for the body at a slow
// uplink's pace, so a large upload on a poor link still fits.
constexpr long DEADLINE_TIMEOUTS = 4;
constexpr long DEADLINE_UPLOAD_BYTES_PER_SECOND = 16 * 1024;

struct Shared {
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data, so a DNS lookup need not wait for a thread using the
  // TLS session cache.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  std::mutex pool_mutex;
  std::vector<CURL*> idle;

  std::mutex ca_mutex;
  std::string ca_file;

  // Atomics, so requests can read and count without taking either mutex.
  std::atomic<bool> reuse{true};
  std::atomic<std::uint64_t> requests{0};
  std::atomic<std::uint64_t> connects{0};
  std::atomic<std::uint64_t> handshakes{0};
};

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  auto* s = static_cast<Shared*>(user);
  s->locks[static_cast<std::size_t>(data) % s->locks.size()].lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user) {
  auto* s = static_cast<Shared*>(user);
  s->locks[static_cast<std::size_t>(data) % s->locks.size()].unlock();
}

// Never destroyed: detached workers may still be inside a request when the process ends.
Shared& shared() {
  // The language runs this initializer once even if several threads arrive together, so libcurl's
  // global setup precedes every other libcurl call made here.
  static Shared* s = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    auto* p = new Shared;
    p->share = curl_share_init();
    if (p->share) {
      // The lock callbacks and their user pointer are in place before any data is shared and
      // before a handle can use the share.
      curl_share_setopt(p->share, CURLSHOPT_LOCKFUNC, lock_share);
      curl_share_setopt(p->share, CURLSHOPT_UNLOCKFUNC, unlock_share);
      curl_share_setopt(p->share, CURLSHOPT_USERDATA, p);
      curl_share_setopt(p->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl_share_setopt(p->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    return p;
  }();
  return *s;
}

// A handle checked out of the pool for one request; returned on destruction.
class Lease {
 public:
  explicit Lease(bool pooled) : pooled_(pooled) {
    Shared& s = shared();
    if (pooled_) {
      std::lock_guard<std::mutex> lock(s.pool_mutex);
      if (!s.idle.empty()) {
        // The most recently returned handle is taken first, as its connection is the least likely
        // to have been closed for idleness.
        handle_ = s.idle.back();
        s.idle.pop_back();
      }
    }
    if (handle_) {
      // Clears the options of the previous request but keeps the handle's open connections, which
      // are the point of the pool.
      curl_easy_reset(handle_);
    } else {
      handle_ = curl_easy_init();
    }
  }
  ~Lease() {
    if (!handle_) return;
    if (pooled_) {
      Shared& s = shared();
      std::lock_guard<std::mutex> lock(s.pool_mutex);
      if (s.idle.size() < POOL_CAPACITY) {
        s.idle.push_back(handle_);
        return;
      }
    }
    // Reached by unpooled handles and by those that find eight already idle. The pool mutex is
    // released by now, so closing connections holds up no other thread.
    curl_easy_cleanup(handle_);
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  CURL* get() const { return handle_; }

 private:
  bool pooled_;
  CURL* handle_ = nullptr;
};

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) {
    // A failed append returns null and leaves the old list intact, so the member is overwritten
    // only on success and the destructor can still free what was built.
    if (curl_slist* next = curl_slist_append(list, line.c_str())) list = next;
    else throw TransportError("Out of memory while building the request headers");
  }
};

struct Transfer {
  CURL* handle = nullptr;
  std::string body;
  std::size_t cap = 0;
  bool over_cap = false;
  const std::function<void(std::int64_t, std::int64_t)>* progress = nullptr;
  std::exception_ptr progress_error;

  // The wait for data: how long nothing has moved since the request went out.
  std::chrono::steady_clock::duration idle_limit{};
  std::chrono::steady_clock::time_point last_change{};
  curl_off_t last_moved = -1;
  bool idle_timed_out = false;
};

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Written as a subtraction so the sum cannot overflow; body never exceeds cap, so it cannot wrap
  // either. With a cap of 100 and 90 bytes held, a chunk of 10 fits and one of 11 is refused.
  if (n > t->cap - t->body.size()) {
    t->over_cap = true;
    return 0;  // aborts the transfer
  }
  try {
    t->body.append(data, n);
  } catch (...) {
    // A failed allocation must not unwind through libcurl. The short count aborts the transfer,
    // and perform reports it as a write error.
    return 0;
  }
  return n;
}

// libcurl's own low-speed check averages over the last few seconds, so after a body has gone out
// it still sees the upload's pace for a while, and a POST whose answer is held waited that much
// longer than the time-out. Here the wait is measured from the last byte that moved either way.
bool waited_too_long(Transfer& t, curl_off_t moved) {
  const auto now = std::chrono::steady_clock::now();
  curl_off_t pretransfer = 0;
  curl_easy_getinfo(t.handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  // Until the request goes out, the connect time-out is the one that applies.
  if (pretransfer == 0 || moved != t.last_moved) {
    t.last_moved = moved;
    t.last_change = now;
    return false;
  }
  return now - t.last_change >= t.idle_limit;
}

int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  if (waited_too_long(*t, dlnow + ulnow)) {
    t->idle_timed_out = true;
    return 1;
  }
  if (!t->progress) return 0;
  // An exception must not unwind through libcurl: keep it and abort the transfer.
  try {
    (*t->progress)(static_cast<std::int64_t>(ulnow), static_cast<std::int64_t>(ultotal));
  } catch (...) {
    t->progress_error = std::current_exception();
    return 1;
  }
  return 0;
}

std::string too_large_text(std::size_t cap) {
  return "The server's response is too large (over " + std::to_string(cap) + " bytes)";
}

}  // namespace

void global_init() { (void)shared(); }

long deadline_for(const Request& request) {
  if (request.deadline_seconds > 0) return request.deadline_seconds;
  const long timeout = request.timeout_seconds > 0 ? request.timeout_seconds : 1;
  const std::size_t body = request.body ? request.body->size() : 0;
  return DEADLINE_TIMEOUTS * timeout + static_cast<long>(body / DEADLINE_UPLOAD_BYTES_PER_SECOND);
}

Response perform(const Request& request) {
  Shared& s = shared();
  const bool is_post = request.method == "POST";
  if (!is_post && request.method != "GET") {
    throw TransportError("Unsupported HTTP method: " + request.method);
  }

  const bool reuse = s.reuse.load();
  Lease lease(reuse);
  CURL* h = lease.get();
  if (!h) {
    const std::string why = curl_load_error();
    throw TransportError("Could not start an HTTP request (libcurl)" + (why.empty() ? "" : ": " + why));
  }

  char errbuf[CURL_ERROR_SIZE] = {};
  Transfer t;
  t.handle = h;
  t.cap = request.max_response_bytes;
  HeaderList headers;
  for (const std::string& line : request.headers) {
    // A line break would let a value smuggle in a header (or a request) of its own.
    if (line.find_first_of("\r\n") != std::string::npos || line.find('\0') != std::string::npos) {
      throw TransportError("A request header contains a line break");
    }
    headers.add(line);
  }
  // libcurl would otherwise wait for "100 Continue" before sending a large body.
  headers.add("Expect:");

  const long timeout = request.timeout_seconds > 0 ? request.timeout_seconds : 1;
  static const std::string user_agent = std::string(paths::APP_NAME) + "/" + paths::APP_VERSION;

  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, timeout);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, request.min_bytes_per_second));
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, timeout);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, deadline_for(request) * 1000L);
  t.idle_limit = std::chrono::seconds(timeout);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  {
    std::lock_guard<std::mutex> lock(s.ca_mutex);
    if (!s.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, s.ca_file.c_str());
  }
  curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
  if (request.follow_redirects) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  } else {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  }
  if (reuse && s.share) curl_easy_setopt(h, CURLOPT_SHARE, s.share);
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.cap));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);

  if (is_post) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl reads the body in place during the transfer; request outlives it.
    static const char empty[] = "";
    const char* data = request.body ? request.body->data() : empty;
    const std::size_t size = request.body ? request.body->size() : 0;
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, data);
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  if (request.on_upload_progress) t.progress = &request.on_upload_progress;
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);

  const CURLcode rc = curl_easy_perform(h);

  long connects = 0;
  curl_off_t appconnect = 0;
  curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects);
  curl_easy_getinfo(h, CURLINFO_APPCONNECT_TIME_T, &appconnect);
  s.requests.fetch_add(1);
  if (connects > 0) s.connects.fetch_add(static_cast<std::uint64_t>(connects));
  if (appconnect > 0) s.handshakes.fetch_add(1);
  // The handle goes back to the pool without pointers into this frame.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, nullptr);

  if (t.progress_error) std::rethrow_exception(t.progress_error);
  if (t.idle_timed_out) {
    throw TransportError(std::string(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)) +
                         ": no data from the server for " + std::to_string(timeout) + " seconds");
  }
  if (t.over_cap || rc == CURLE_FILESIZE_EXCEEDED) throw TransportError(too_large_text(t.cap));
  if (rc != CURLE_OK) {
    std::string text = curl_easy_strerror(rc);
    if (errbuf[0] != '\0') {
      std::string detail(errbuf);
      while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
      if (!detail.empty() && detail != text) text += ": " + detail;
    }
    throw TransportError(text);
  }

  Response response;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  char* location = nullptr;
  if (!request.follow_redirects && curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
      location)
    response.redirect_url = location;
  response.body = std::move(t.body);
  return response;
}

// Escapes every byte outside the unreserved set, so a space becomes %20, "/" becomes %2F and a
// UTF-8 "é" (C3 A9) becomes %C3%A9. Meant for a single component: a whole URL would lose its
// separators.
std::string url_encode(const std::string& value) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(HEX[c >> 4]);
      out.push_back(HEX[c & 0x0F]);
    }
  }
  return out;
}

Stats stats() {
  // Each counter is loaded on its own, so figures taken while requests run may not belong to the
  // same instant.
  Shared& s = shared();
  Stats out;
  out.requests = s.requests.load();
  out.new_connections = s.connects.load();
  out.tls_handshakes = s.handshakes.load();
  return out;
}

void set_ca_file_for_tests(const std::string& path) {
  // Applies to requests that set their options afterwards; an empty path leaves libcurl's default
  // CA store in use.
  Shared& s = shared();
  std::lock_guard<std::mutex> lock(s.ca_mutex);
  s.ca_file = path;
}

// When off, later requests each create and close their own handle and skip the shared caches;
// handles already idle stay in the pool.
void set_connection_reuse_for_benchmarks(bool on) { shared().reuse.store(on); }

}  // namespace http
