// The service binary as deployed: what its options and defaults decide about sign-in, and how it
// holds up against a flood of idle connections under a low open-file limit.
#include <gtest/gtest.h>

#include "service_process.h"
#include "test_support.h"
#include "wire_support.h"

namespace qm::account::testing {
namespace {
using namespace std::chrono_literals;
namespace http = boost::beast::http;

#ifndef QM_ACCOUNT_SERVICE
// Lets the file compile when the build passes no path for the binary; start() hands this value to
// ServiceProcess as the program to run.
#define QM_ACCOUNT_SERVICE ""
#endif

// A 64-hex challenge, as the application sends.
const std::string kChallenge(64, 'a');

// What a test needs to talk to a running service. A port of 0 means the service never reported
// that it was listening, so tests check it before using the other fields.
struct Started {
  std::unique_ptr<ServiceProcess> process;
  unsigned short port = 0;
  std::filesystem::path ca;
  boost::json::object sign_in;
};

// Runs the service on its own data directory and waits up to 30 seconds for its "listening" event.
// The caller's options go after the fixed ones. Without the event the result still holds the
// process, but the port stays 0 and ca and sign_in stay empty.
Started start(const TempDir& dir, std::vector<std::string> args,
              const std::vector<std::string>& env = {}, rlim_t open_files = 0) {
  // Port 0 lets the system pick a free port, so runs side by side do not collide; the real number
  // comes from the event below.
  std::vector<std::string> all{"serve", "--data-dir", dir.path().string(), "--listen",
                               "127.0.0.1:0"};
  all.insert(all.end(), args.begin(), args.end());
  Started s;
  s.process = std::make_unique<ServiceProcess>(QM_ACCOUNT_SERVICE, all, env, open_files);
  auto ready = s.process->event("listening", 30s);
  if (!ready) return s;
  s.port = static_cast<unsigned short>(ready->at("port").to_number<int>());
  s.ca = std::string(ready->at("caCertificate").as_string());
  s.sign_in = ready->at("signIn").as_object();
  return s;
}

std::string start_target(const std::string& provider) {
  return "/api/auth/" + provider + "/start?next=%2F&desktop=1&callback=app&challenge=" + kChallenge;
}

// No case gives GitHub client settings, so its start page shows whether local accounts are on.
// Google's settings are the variable part: having them must not turn local accounts on, and
// lacking them must not either once a public origin is set.
TEST(ServiceProcess, LocalAccountsOnlyWhenAskedOrOnLoopback) {
  const std::vector<std::string> google{"QUILLMOTE_ACCOUNT_GOOGLE_CLIENT_ID=id",
                                        "QUILLMOTE_ACCOUNT_GOOGLE_CLIENT_SECRET=secret"};
  const std::string public_origin = "--public-origin=https://accounts.example.com";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool local_page;  // github start shows the local account page; otherwise "not configured"
  } cases[] = {
      {"loopback, nothing configured", {}, {}, true},
      {"public origin, Google configured", {public_origin}, google, false},
      {"public origin, nothing configured", {public_origin}, {}, false},
      {"public origin, asked for", {public_origin, "--local-accounts"}, google, true},
      {"loopback, turned off", {"--local-accounts=off"}, {}, false},
  };
  for (const auto& c : cases) {
    // Declared before the service, so it is destroyed after it: the process object goes before the
    // directory it was given.
    TempDir dir;
    auto s = start(dir, c.args, c.env);
    ASSERT_TRUE(s.port) << c.what << ": the service did not start";
    auto res = https_get(s.port, s.ca, start_target("github"), 10s);
    ASSERT_TRUE(res) << c.what;
    if (c.local_page) {
      EXPECT_EQ(res->result(), http::status::ok) << c.what;
      EXPECT_NE(res->body().find("Local account"), std::string::npos) << c.what;
      EXPECT_EQ(s.sign_in.at("github"), "local account") << c.what;
    } else {
      EXPECT_EQ(res->result(), http::status::not_found) << c.what;
      EXPECT_NE(res->body().find("not configured"), std::string::npos) << c.what;
      // The refusal must not carry the sign-in form either, so the page is searched for the
      // address field too.
      EXPECT_EQ(res->body().find("name=\"email\""), std::string::npos) << c.what;
      EXPECT_EQ(s.sign_in.at("github"), "not configured") << c.what;
    }
    if (!c.env.empty()) {
      // The configured provider sends the browser to its own page, whatever the setting.
      auto google_start = https_get(s.port, s.ca, start_target("google"), 10s);
      ASSERT_TRUE(google_start) << c.what;
      EXPECT_EQ(google_start->result(), http::status::found) << c.what;
      // rfind with position 0 can match only at the start, which makes this a prefix test.
      EXPECT_EQ(std::string(google_start->at(http::field::location))
                    .rfind("https://accounts.google.com/", 0),
                0u)
          << c.what;
    }
  }
}

// Opens 1,100 connections against a service limited to 1,024 files. Without a cap for one address
// they would use up its descriptors and the health check would go unanswered.
TEST(ServiceProcess, ElevenHundredIdleConnectionsFromOneAddressUnderAThousandDescriptors) {
  constexpr int kIdle = 1100;
  rlimit mine{};
  ::getrlimit(RLIMIT_NOFILE, &mine);
  // A process may raise its soft limit as far as its hard limit without privileges. The test needs
  // this because it holds the client end of the 1,100 connections itself.
  mine.rlim_cur = mine.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &mine);
  if (mine.rlim_max != RLIM_INFINITY && mine.rlim_max < kIdle + 200)
    GTEST_SKIP() << "this process may not open 1,300 files";
  TempDir dir;
  auto s = start(dir, {}, {}, 1024);
  ASSERT_TRUE(s.port) << "the service did not start";
  // Short on purpose: a service that answers only after the flood has eased should fail here.
  const auto within = 2s;
  auto before = https_get(s.port, s.ca, "/api/health", within);
  ASSERT_TRUE(before && before->result() == http::status::ok);

  std::vector<std::unique_ptr<Tcp>> idle;
  for (int i = 0; i < kIdle; ++i) {
    idle.push_back(std::make_unique<Tcp>("127.0.0.2", s.port));
    ASSERT_TRUE(idle.back()->connected()) << i;
  }
  auto during = https_get(s.port, s.ca, "/api/health", within);
  ASSERT_TRUE(during) << "the health check is answered while one address holds its maximum";
  EXPECT_EQ(during->result(), http::status::ok);
  std::size_t open = 0;
  // A connection may be accepted by the system and then closed by the service, so the count is
  // taken from what is still open afterwards, not from what connected.
  for (auto& c : idle) open += c->still_open() ? 1 : 0;
  EXPECT_LE(open, 32u) << "one address holds at most its share";

  idle.clear();
  // The flooding address is served again once its connections are gone.
  std::optional<http::response<http::string_body>> after;
  // The service needs a moment to notice the closed connections. An attempt without an answer is
  // followed by a 100 ms pause, for up to 50 attempts, and the loop ends at the first 200.
  for (int i = 0; i < 50 && !(after && after->result() == http::status::ok); ++i) {
    after = https_get(s.port, s.ca, "/api/health", within, "127.0.0.2");
    if (!after) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(after);
  EXPECT_EQ(after->result(), http::status::ok);
}

}  // namespace
}  // namespace qm::account::testing
