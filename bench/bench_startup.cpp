// Start-up of the client beside a bare Qt window from the same tree, and beside that window when it
// first waits for one answer through libcurl as the client's version check does: the time from exec
// to the first mapped window and the peak resident memory by then, medians of N runs, the ratios.
// Twice: with a CRM server that answers at once, and with one that accepts connections and never
// answers (a dead proxy, a captive portal). Then the cached start: a saved sign-in with 1,000
// stored messages and the server that never answers, to the newest stored message painted.
// Needs a display (DISPLAY); run under Xvfb.
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  double ms = -1;
  double rss_mib = -1;
};

// A listening socket on 127.0.0.1; returns the fd and sets port.
int listen_local(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    std::perror("listen");
    std::exit(2);
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// Answers every request at once with 404 (the version check reads that as "no notice").
void answer_all(int fd, const std::atomic<bool>& stop) {
  while (!stop) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const int c = ::accept(fd, nullptr, nullptr);
    if (c < 0) continue;
    char buf[4096];
    (void)::recv(c, buf, sizeof buf, 0);
    const char* reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)::send(c, reply, std::strlen(reply), MSG_NOSIGNAL);
    ::close(c);
  }
}

Run run_once(const char* exe, const std::string& base_url, const std::string& home,
             const char* marker = "velto-startup: mapped") {
  int pipefd[2];
  if (::pipe(pipefd) != 0) std::exit(2);
  const Clock::time_point t0 = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipefd[1], 2);
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    ::setenv("VELTO_STARTUP_TRACE", "1", 1);
    ::setenv("CRM_BASE_URL", base_url.c_str(), 1);
    ::setenv("CRM_POLL_SECONDS", "3", 1);
    ::setenv("APPDATA", home.c_str(), 1);
    ::execl(exe, exe, static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(pipefd[1]);
  Run r;
  std::string out;
  const Clock::time_point give_up = t0 + std::chrono::seconds(30);
  while (Clock::now() < give_up) {
    pollfd p{pipefd[0], POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(pipefd[0], buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    const std::size_t at = out.find(marker);
    if (at == std::string::npos) continue;
    const std::size_t mono = out.find("mono_ns=", at);
    const std::size_t eol = out.find('\n', at);
    if (mono == std::string::npos || eol == std::string::npos) continue;
    const long long ns = std::atoll(out.c_str() + mono + 8);
    const long long t0_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t0.time_since_epoch()).count();
    r.ms = static_cast<double>(ns - t0_ns) / 1e6;
    break;
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  ::close(pipefd[0]);
  r.rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (r.ms < 0) std::fprintf(stderr, "%s: no mapped window; its output:\n%s\n", exe, out.c_str());
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return -1;
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Summary {
  double ms, rss;
};

Summary measure(const char* exe, const std::string& base_url, const std::string& home, int runs) {
  std::vector<double> ms, rss;
  for (int i = 0; i < runs; ++i) {
    const Run r = run_once(exe, base_url, home);
    if (r.ms >= 0) ms.push_back(r.ms);
    rss.push_back(r.rss_mib);
  }
  return {median(ms), median(rss)};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  // Another build of the client (e.g. main's, for a before/after in the same minutes).
  const char* client = argc > 2 ? argv[2] : VELTO_SUPPORT_EXE;
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "bench_startup needs a display: set DISPLAY (e.g. under Xvfb)\n");
    return 2;
  }
  char home_tpl[] = "/tmp/velto-bench-startup-XXXXXX";
  const std::string home = ::mkdtemp(home_tpl);

  int answer_port = 0, hole_port = 0;
  const int answer_fd = listen_local(answer_port);
  const int hole_fd = listen_local(hole_port);  // accepts into its backlog, never answers
  std::atomic<bool> stop{false};
  std::thread answering(answer_all, answer_fd, std::cref(stop));

  std::printf("start to first mapped window (ms) and peak resident memory by then (MiB), medians of %d runs\n",
              runs);
  std::printf("bare: a Qt window with a line edit and a button; bare+http: the same window shown once a worker\n"
              "has loaded libcurl and had its answer to one request, as the client's version check does\n");
  std::printf("%-16s %8s %9s %8s %7s %7s   %8s %9s %8s %7s %7s\n", "server", "bare", "bare+http", "client",
              "/bare", "/+http", "bare", "bare+http", "client", "/bare", "/+http");
  const struct {
    const char* name;
    int port;
  } servers[] = {{"answers at once", answer_port}, {"never answers", hole_port}};
  const char* programs[] = {BARE_QT_WINDOW_EXE, BARE_HTTP_WINDOW_EXE, client};
  for (const auto& s : servers) {
    const std::string url = "http://127.0.0.1:" + std::to_string(s.port);
    // Round-robin over the programs so a change in the machine's load hits them alike.
    std::vector<double> ms[3], rss[3];
    for (int i = 0; i < runs; ++i) {
      for (int p = 0; p < 3; ++p) {
        const Summary r = measure(programs[p], url, home, 1);
        ms[p].push_back(r.ms);
        rss[p].push_back(r.rss);
      }
    }
    double m[3], r[3];
    for (int p = 0; p < 3; ++p) {
      m[p] = median(ms[p]);
      r[p] = median(rss[p]);
    }
    std::printf("%-16s %8.1f %9.1f %8.1f %6.2fx %6.2fx   %8.1f %9.1f %8.1f %6.2fx %6.2fx\n", s.name, m[0], m[1],
                m[2], m[2] / m[0], m[2] / m[1], r[0], r[1], r[2], r[2] / r[0], r[2] / r[1]);
    std::fflush(stdout);
  }

  // Cached start: the window opens on the stored conversation while the sign-in waits.
  char cached_tpl[] = "/tmp/velto-bench-cached-XXXXXX";
  const std::string cached_home = ::mkdtemp(cached_tpl);
  const std::string fill = std::string("QT_QPA_PLATFORM=offscreen '") + BENCH_STORE_EXE + "' fill '" + cached_home + "' 1000";
  if (std::system(fill.c_str()) != 0) {
    std::fprintf(stderr, "could not fill the store for the cached start\n");
  } else {
    const std::string url = "http://127.0.0.1:" + std::to_string(hole_port);
    std::vector<double> bare_ms, plain_ms, cached_ms, plain_rss, cached_rss;
    for (int i = 0; i < runs; ++i) {
      bare_ms.push_back(run_once(BARE_QT_WINDOW_EXE, url, home).ms);
      const Run plain = run_once(client, url, home);
      plain_ms.push_back(plain.ms);
      plain_rss.push_back(plain.rss_mib);
      const Run r = run_once(client, url, cached_home, "velto-startup: cached message painted");
      cached_ms.push_back(r.ms);
      cached_rss.push_back(r.rss_mib);
    }
    const double b = median(bare_ms), p = median(plain_ms), c = median(cached_ms), pr = median(plain_rss),
                 cr = median(cached_rss);
    std::printf("cached start, 1,000 stored messages, server never answers: bare window mapped %.1f ms, the\n"
                "client's window mapped %.1f ms, newest stored message painted %.1f ms (%.2fx bare, %.2fx the\n"
                "client's map); peak memory %.1f MiB against %.1f MiB for a start with nothing stored (+%.1f)\n",
                b, p, c, c / b, c / p, cr, pr, cr - pr);
  }
  if (std::system(("rm -rf '" + cached_home + "'").c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", cached_home.c_str());

  stop = true;
  answering.join();
  ::close(answer_fd);
  ::close(hole_fd);
  std::string cleanup = "rm -rf '" + home + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 0;
}
