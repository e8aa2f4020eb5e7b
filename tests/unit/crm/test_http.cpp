// The libcurl layer against real servers on 127.0.0.1: headers, caps, redirects, time-outs, TLS
// checks and connection reuse across short-lived threads.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "crm/http.h"
#include "unit/crm/test_server.h"
#include "unit/crm/test_tls.h"

using crm_test::Reply;
using crm_test::TestServer;

namespace {

// Sets only the URL and a 5 second timeout, so a test changes just the fields it is about and
// leaves the rest at the defaults of http::Request. The cookie and redirect tests rely on the
// default method being GET, since their handlers are registered for GET alone.
http::Request get(const std::string& url) {
  http::Request r;
  r.url = url;
  r.timeout_seconds = 5;
  return r;
}

// A port that was just free: bound, then closed, so a connect is refused.
int closed_port() {
  // The port number is copied out before s is destroyed. Nothing reserves it afterwards, so it
  // should be used at once.
  TestServer s;
  return s.port();
}

TEST(Http, SendsUserAgentHeadersAndBody) {
  TestServer server;
  server.on("/echo", 201, R"({"ok":true})");
  http::Request r = get(server.base_url() + "/echo?a=1");
  r.method = "POST";
  r.headers = {"Content-Type: application/json", "X-Test: yes"};
  r.body = R"({"k":"v"})";
  const http::Response resp = http::perform(r);
  EXPECT_EQ(resp.status, 201);
  EXPECT_EQ(resp.body, R"({"ok":true})");
  const auto rec = server.last();
  EXPECT_EQ(rec.method, "POST");
  EXPECT_EQ(rec.target, "/echo?a=1");
  EXPECT_EQ(rec.body, R"({"k":"v"})");
  EXPECT_EQ(rec.header("User-Agent"), "VeltoSupport/1.2.7");
  EXPECT_EQ(rec.header("Content-Type"), "application/json");
  EXPECT_EQ(rec.header("X-Test"), "yes");
  // libcurl can add "Expect: 100-continue" to a POST on its own and then wait for an interim
  // answer, so its absence is checked along with that of cookies.
  EXPECT_FALSE(rec.has_header("Expect"));
  EXPECT_FALSE(rec.has_header("Cookie"));
}

TEST(Http, PostWithoutBodySendsNothing) {
  TestServer server;
  http::Request r = get(server.base_url() + "/x");
  r.method = "POST";
  http::perform(r);
  EXPECT_EQ(server.last().method, "POST");
  EXPECT_EQ(server.last().body, "");
  // An explicit length of 0 tells the server that the body is complete and empty, so it has
  // nothing to wait for.
  EXPECT_EQ(server.last().header("Content-Length"), "0");
}

TEST(Http, CookiesAreNeverSentBack) {
  httplib::Server s;
  // The handler runs on httplib's own threads, hence the lock around had_cookie. The checks at the
  // end need none, because they run after the listening thread has been joined.
  std::mutex m;
  std::vector<bool> had_cookie;
  s.Get("/a", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard<std::mutex> lock(m);
      had_cookie.push_back(req.has_header("Cookie"));
    }
    res.set_header("Set-Cookie", "sid=secret; Path=/");
    // Closing after each answer gives both requests a connection of their own and leaves no idle
    // one open when the server is stopped.
    res.set_header("Connection", "close");
    res.set_content("{}", "application/json");
  });
  // The socket already listens once this returns, so a request sent before the new thread starts
  // accepting waits in the queue and is not refused.
  const int port = s.bind_to_any_port("127.0.0.1");
  std::thread t([&] { s.listen_after_bind(); });
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/a";
  http::perform(get(url));
  // Only this second request could carry the cookie, as the first one has to receive it. The calls
  // must therefore stay sequential.
  http::perform(get(url));
  s.stop();
  t.join();
  // ASSERT ends the test here if a request went missing, which keeps the indexing below in range.
  ASSERT_EQ(had_cookie.size(), 2u);
  EXPECT_FALSE(had_cookie[0]);
  EXPECT_FALSE(had_cookie[1]);
}

TEST(Http, RedirectsAreNotFollowedUnlessAsked) {
  httplib::Server s;
  s.Get("/from", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/to");
    res.set_header("Connection", "close");
  });
  s.Get("/to", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("landed", "text/plain");
    res.set_header("Connection", "close");
  });
  const int port = s.bind_to_any_port("127.0.0.1");
  std::thread t([&] { s.listen_after_bind(); });
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/from";

  const http::Response plain = http::perform(get(url));
  EXPECT_EQ(plain.status, 302);
  EXPECT_NE(plain.body, "landed");

  // Same URL and server as before, so the flag alone accounts for the different result: 302
  // without it, 200 and the body of /to with it.
  http::Request follow = get(url);
  follow.follow_redirects = true;
  const http::Response followed = http::perform(follow);
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(followed.body, "landed");
  s.stop();
  t.join();
}

TEST(Http, ResponseCapIsExactAndLargerBodiesFailClearly) {
  TestServer server;
  server.on("/big", Reply{200, std::string(1000, 'x'), "text/plain"});
  http::Request r = get(server.base_url() + "/big");
  r.max_response_bytes = 1000;
  EXPECT_EQ(http::perform(r).body.size(), 1000u);
  // The cap is inclusive: 1000 bytes pass at 1000 and fail at 999. Going over it must throw, not
  // return a shortened body.
  r.max_response_bytes = 999;
  try {
    http::perform(r);
    FAIL() << "a body over the cap was accepted";
  } catch (const http::TransportError& e) {
    EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
  }
}

TEST(Http, TransportFailuresCarryCurlsDescription) {
  struct Row {
    const char* name;
    std::string url;
    const char* expected;
  };
  // The expected texts are fragments of libcurl's own messages, so a libcurl that words them
  // differently would break these rows.
  const Row rows[] = {
      {"refused", "http://127.0.0.1:" + std::to_string(closed_port()) + "/", "Couldn't connect to server"},
      {"empty url", "", "URL"},
      {"no scheme support", "ftp://127.0.0.1/", "Unsupported protocol"},
  };
  for (const Row& row : rows) {
    try {
      http::perform(get(row.url));
      // Unlike FAIL, this does not return from the test, so the remaining rows still run.
      ADD_FAILURE() << row.name << ": no error";
    } catch (const http::TransportError& e) {
      EXPECT_NE(std::string(e.what()).find(row.expected), std::string::npos) << row.name << ": " << e.what();
    }
  }
}

TEST(Http, HeaderWithLineBreakIsRefused) {
  TestServer server;
  http::Request r = get(server.base_url() + "/x");
  // Sent as it stands, the line break would turn one list entry into two header lines.
  r.headers = {"Authorization: Bearer a\r\nX-Injected: 1"};
  EXPECT_THROW(http::perform(r), http::TransportError);
  // An empty log shows that the refusal comes before anything is sent.
  EXPECT_TRUE(server.requests().empty());
}

TEST(Http, AServerThatStopsSendingTimesOut) {
  TestServer server;
  server.hold("/slow");
  http::Request r = get(server.base_url() + "/slow");
  r.timeout_seconds = 1;
  try {
    http::perform(r);
    FAIL() << "no time-out";
  } catch (const http::TransportError& e) {
    EXPECT_NE(std::string(e.what()).find("Timeout"), std::string::npos) << e.what();
  }
  server.release_held();
}

// A server that keeps an answer coming, too slowly to be of use or for too long, is given up with
// the time-out error instead of holding the requesting thread for as long as it likes.
TEST(Http, ADripThatWouldNeverEndTimesOut) {
  struct Row {
    const char* name;
    std::size_t bytes;
    int every_ms;
    long deadline_seconds;  // 0: the default
  };
  // The first row sends 1 byte per 500 ms, about 30 bytes in 15 seconds, and would finish well
  // before its 60 second deadline. The second sends 4096 bytes per 250 ms, about 16 KB a second,
  // so it needs a default deadline that falls within those 15 seconds.
  const Row rows[] = {
      // The deadline is far off here: only the slowest accepted rate can end it in time.
      {"two bytes a second", 1, 500, 60},
      {"a steady stream that goes on past the deadline", 4096, 250, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestServer server;
    Reply drip;
    drip.drip_bytes = row.bytes;
    drip.drip_every = std::chrono::milliseconds(row.every_ms);
    // Bounds the drip, so a client that fails to give up makes the test fail instead of hang.
    drip.drip_for = std::chrono::seconds(15);
    server.on("/drip", drip);
    http::Request r = get(server.base_url() + "/drip");
    r.timeout_seconds = 1;
    r.deadline_seconds = row.deadline_seconds;
    try {
      http::perform(r);
      ADD_FAILURE() << "the drip was waited out";
    } catch (const http::TransportError& e) {
      EXPECT_NE(std::string(e.what()).find("Timeout"), std::string::npos) << e.what();
    }
  }
}

TEST(Http, UploadProgressReachesTheTotal) {
  TestServer server;
  http::Request r = get(server.base_url() + "/up");
  r.method = "POST";
  r.headers = {"Content-Type: application/octet-stream"};
  r.body = std::string(300000, 'a');
  // Starting at -1 lets a first report of 0 pass the order check, and makes the final checks fail
  // if the callback is never called.
  std::int64_t last_sent = -1, last_total = -1;
  r.on_upload_progress = [&](std::int64_t sent, std::int64_t total) {
    // Equal values are allowed, since progress may be reported again without new bytes having gone
    // out.
    EXPECT_GE(sent, last_sent);
    last_sent = sent;
    last_total = total;
  };
  http::perform(r);
  EXPECT_EQ(last_total, 300000);
  EXPECT_EQ(last_sent, 300000);
  EXPECT_EQ(server.last().body.size(), 300000u);
}

TEST(Http, AnExceptionInTheProgressCallbackAbortsAndPropagates) {
  TestServer server;
  http::Request r = get(server.base_url() + "/up");
  r.method = "POST";
  r.body = std::string(100000, 'a');
  r.on_upload_progress = [](std::int64_t, std::int64_t) { throw std::runtime_error("stop here"); };
  EXPECT_THROW(http::perform(r), std::runtime_error);
}

TEST(Http, UrlEncodeKeepsUnreservedAndEncodesTheRest) {
  // Encoding works on bytes, so the two-byte UTF-8 letter becomes two escapes. A space becomes %20
  // and a plus %2B, which keeps them distinct for form decoders. The slash is escaped too, so this
  // suits single components, not whole URLs.
  const std::pair<std::string, std::string> rows[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a&b=c", "a%26b%3Dc"},
      {"sp ace+plus", "sp%20ace%2Bplus"},
      {"/?#%", "%2F%3F%23%25"},
      {"\xC3\xA9", "%C3%A9"},
      {"", ""},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(http::url_encode(in), out) << in;
}

TEST(Http, ShortLivedThreadsReuseOneConnection) {
  TestServer server;
  server.set_keep_alive(true);
  server.on("/p", 200, "{}");
  http::perform(get(server.base_url() + "/p"));  // warm: one connection in the pool
  // The counters carry over from earlier requests, so only differences between two readings mean
  // anything.
  const http::Stats before = http::stats();
  for (int i = 0; i < 10; ++i) {
    // Joining inside the loop makes the threads take turns, so one connection is enough. Each
    // thread has ended before the next starts, so the connection must outlive the thread that used
    // it.
    std::thread([&] { EXPECT_EQ(http::perform(get(server.base_url() + "/p")).status, 200); }).join();
  }
  const http::Stats after = http::stats();
  EXPECT_EQ(after.requests - before.requests, 10u);
  EXPECT_EQ(after.new_connections - before.new_connections, 0u);
}

// Shares one set of test certificates across the suite, while the CA setting, which outlasts a
// single request, is reset after each test so that the next one starts without it.
class HttpTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pki_ = new crm_test::TestPki; }
  static void TearDownTestSuite() {
    http::set_ca_file_for_tests("");
    delete pki_;
  }
  void TearDown() override { http::set_ca_file_for_tests(""); }
  static crm_test::TestPki* pki_;
};
crm_test::TestPki* HttpTls::pki_ = nullptr;

TEST_F(HttpTls, TrustedCaWorksAndUntrustedFailsWithACertificateError) {
  TestServer server(pki_->cert_file, pki_->key_file);
  server.on("/v", 200, R"({"ok":true})");
  const std::string url = server.base_url("https") + "/v";

  try {
    // Must run before the CA file is set below. The same URL then succeeds, which shows that the
    // CA file made the difference and that the new setting applies to later requests.
    http::perform(get(url));
    FAIL() << "an untrusted certificate was accepted";
  } catch (const http::TransportError& e) {
    EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
  }

  http::set_ca_file_for_tests(pki_->ca_file);
  const http::Response ok = http::perform(get(url));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, R"({"ok":true})");
}

TEST_F(HttpTls, HostNameIsChecked) {
  TestServer server(pki_->wrong_host_cert, pki_->wrong_host_key);
  // With the issuing CA trusted, the host name is what remains to fail.
  http::set_ca_file_for_tests(pki_->ca_file);
  try {
    http::perform(get(server.base_url("https") + "/v"));
    FAIL() << "a certificate for another host was accepted";
  } catch (const http::TransportError& e) {
    const std::string text = e.what();
    // The wording of a host name mismatch depends on the TLS library behind libcurl, so either
    // word is accepted.
    EXPECT_TRUE(text.find("certificate") != std::string::npos || text.find("SSL") != std::string::npos)
        << text;
  }
}

TEST_F(HttpTls, WorkersReuseTheConnectionAndTheTlsSession) {
  TestServer server(pki_->cert_file, pki_->key_file);
  server.set_keep_alive(true);
  http::set_ca_file_for_tests(pki_->ca_file);
  const std::string url = server.base_url("https") + "/v";
  // Pays for the one connection and handshake before the counters are read. The CA file has to be
  // set by then, or this request would throw.
  http::perform(get(url));
  const http::Stats before = http::stats();
  for (int i = 0; i < 8; ++i) {
    std::thread([&] { http::perform(get(url)); }).join();
  }
  const http::Stats after = http::stats();
  EXPECT_EQ(after.tls_handshakes - before.tls_handshakes, 0u);
  EXPECT_EQ(after.new_connections - before.new_connections, 0u);
}

}  // namespace
