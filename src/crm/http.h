#pragma once
// The one libcurl layer that every request of the program uses: the CRM client, the version check
// and image downloads. Certificate and host checks are always on; no cookies; redirects are not
// followed unless the request asks; the response body is capped.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace http {

// A transport failure (no connection, time-out, TLS, bad URL, body over the cap); what() carries
// libcurl's own description.
class TransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::size_t DEFAULT_MAX_RESPONSE_BYTES = 32u * 1024u * 1024u;
// Slower than this for a whole time-out, an answer is given up: a few bytes a second would keep a
// worker (or the poll loop) waiting for good while never delivering anything usable.
inline constexpr long DEFAULT_MIN_BYTES_PER_SECOND = 1024;

struct Request {
  std::string method = "GET";             // "GET" or "POST"
  std::string url;                        // with the query already in it
  std::vector<std::string> headers;       // "Name: value"
  std::optional<std::string> body;        // POST body; nullopt: no body at all
  long timeout_seconds = 30;              // connect time-out, and the limit for each wait for data
  // The whole exchange ends after this many seconds however the server paces it; 0: a default
  // that scales with timeout_seconds and the body's size (deadline_for).
  long deadline_seconds = 0;
  long min_bytes_per_second = DEFAULT_MIN_BYTES_PER_SECOND;
  bool follow_redirects = false;
  std::size_t max_response_bytes = DEFAULT_MAX_RESPONSE_BYTES;
  // Called from the requesting thread with (bytes sent, bytes to send) while a body uploads.
  std::function<void(std::int64_t sent, std::int64_t total)> on_upload_progress;
};

struct Response {
  long status = 0;
  std::string body;
  // Where a redirect that was not followed points (absolute), or empty; callers that must keep
  // to one origin follow it themselves.
  std::string redirect_url;
};

// Once per process, before any other thread exists (main, and test mains that use the network).
void global_init();

// Performs the request on the calling thread. Throws TransportError.
Response perform(const Request& request);

// The overall limit that perform applies, in seconds.
long deadline_for(const Request& request);

// Percent-encodes a query value (RFC 3986 unreserved characters stay as they are).
std::string url_encode(const std::string& value);

// Counters over the process's requests, for tests and benchmarks: transfers made, connections
// opened (CURLINFO_NUM_CONNECTS) and TLS handshakes (CURLINFO_APPCONNECT_TIME_T > 0).
struct Stats {
  std::uint64_t requests = 0;
  std::uint64_t new_connections = 0;
  std::uint64_t tls_handshakes = 0;
};
Stats stats();

// Tests only: trust the CA bundle at path instead of the system's (checks stay on); "" restores
// the system's bundle.
void set_ca_file_for_tests(const std::string& path);

// Benchmarks only: false makes every request use a fresh handle outside the shared DNS/TLS cache,
// to measure what the pool saves.
void set_connection_reuse_for_benchmarks(bool on);

}  // namespace http
