// Whole attempts of the sign-in command: the permit, the launcher and its limit, the deep-link
// listener and the result.
#include "sign_in/sign_in.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace qm::sign_in {
namespace {

using namespace std::chrono_literals;

// A browser that records what it was asked to open.
struct FakeBrowser {
  std::mutex mutex;
  std::vector<std::string> opened;
  std::promise<std::string> first;
  bool first_set = false;
  std::atomic<int> brought_forward{0};

  Desktop desktop() {
    return Desktop{[this](const std::string& url) -> std::optional<std::string> {
                     std::lock_guard lock(mutex);
                     opened.push_back(url);
                     if (!first_set) {
                       first_set = true;
                       first.set_value(url);
                     }
                     return std::nullopt;
                   },
                   [this] { ++brought_forward; }};
  }
};

std::string query_value(const std::string& url, std::string_view key) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  for (auto param : parsed->params())
    if (param.key == key) return std::string(param.value);
  return {};
}

std::string batch(std::initializer_list<std::string> urls) {
  boost::json::array list;
  for (const auto& url : urls) list.emplace_back(url);
  return boost::json::serialize(list);
}

std::string callback(const std::string& challenge, const std::string& rest) {
  return "com.quillmote.desktop:/auth/callback?state=" + challenge + "&" + rest;
}

class SignInTest : public ::testing::Test {
 protected:
  std::future<Result> start(std::string url, Desktop desktop, Limits limits = {}) {
    return boost::asio::co_spawn(pool.get_executor(),
                                 desktop_sign_in(state, std::move(url), std::move(desktop), limits),
                                 boost::asio::use_future);
  }
  // Waits for the browser to be asked and returns the challenge it was given.
  static std::string challenge_of(FakeBrowser& browser) {
    auto opened = browser.first.get_future();
    EXPECT_EQ(opened.wait_for(5s), std::future_status::ready);
    return query_value(opened.get(), "challenge");
  }
  static std::string error_of(Result result) {
    auto* error = std::get_if<std::string>(&result);
    return error ? *error : "(a hand-off)";
  }

  boost::asio::thread_pool pool{2};
  SignInState state;
  const std::string start_url = "https://127.0.0.1:8787/api/auth/github/start?next=%2F";
};

TEST_F(SignInTest, ReturnsTheCodeAndTheVerifierWhoseDigestWasSent) {
  FakeBrowser browser;
  auto attempt = start(start_url, browser.desktop());
  const std::string challenge = challenge_of(browser);
  {
    std::lock_guard lock(browser.mutex);
    const std::string& opened = browser.opened.front();
    EXPECT_EQ(opened.rfind(start_url + "&desktop=1&callback=app&challenge=", 0), 0u) << opened;
  }
  state.deliver(batch({callback(challenge, "code=one-time")}));
  ASSERT_EQ(attempt.wait_for(5s), std::future_status::ready);
  auto result = attempt.get();
  auto* handoff = std::get_if<Handoff>(&result);
  ASSERT_NE(handoff, nullptr) << error_of(result);
  EXPECT_EQ(handoff->code, "one-time");
  EXPECT_EQ(challenge_for(handoff->verifier), challenge);
  EXPECT_EQ(boost::json::serialize(handoff->to_json()),
            "{\"code\":\"one-time\",\"verifier\":\"" + handoff->verifier + "\"}");
  EXPECT_EQ(browser.brought_forward.load(), 1);
}

TEST_F(SignInTest, ASecondAttemptIsRefusedWhileOneWaitsAndTheFirstIsUndisturbed) {
  FakeBrowser browser, other;
  auto first = start(start_url, browser.desktop());
  const std::string challenge = challenge_of(browser);

  auto second = start(start_url, other.desktop());
  ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(error_of(second.get()), kAlreadyInProgress);
  EXPECT_TRUE(other.opened.empty());

  state.deliver(batch({callback(challenge, "code=c1")}));
  auto result = first.get();
  ASSERT_TRUE(std::holds_alternative<Handoff>(result)) << error_of(result);
  EXPECT_EQ(std::get<Handoff>(result).code, "c1");

  // The permit is back: a new attempt runs.
  FakeBrowser third;
  auto again = start(start_url, third.desktop());
  const std::string challenge3 = challenge_of(third);
  EXPECT_NE(challenge3, challenge);
  state.deliver(batch({callback(challenge3, "error=access_denied")}));
  EXPECT_EQ(error_of(again.get()), kCancelled);
}

TEST_F(SignInTest, IgnoredCallbacksKeepTheAttemptWaitingForALaterGoodOne) {
  FakeBrowser browser;
  auto attempt = start(start_url, browser.desktop());
  const std::string challenge = challenge_of(browser);

  state.deliver(batch({callback(std::string(64, '0'), "code=wrong-state")}));
  state.deliver(batch({callback(challenge, "state=" + challenge + "&code=repeated-state")}));
  state.deliver(batch({callback(challenge, "code=" + std::string(201, 'x'))}));
  state.deliver(
      batch({"com.quillmote.desktop://auth/callback?state=" + challenge + "&code=authority"}));
  state.deliver("{\"url\":\"" + callback(challenge, "code=not-a-list") + "\"}");
  state.deliver("not json");
  state.deliver(batch({}));
  EXPECT_EQ(attempt.wait_for(100ms), std::future_status::timeout);
  EXPECT_EQ(browser.brought_forward.load(), 0);

  const std::string code(200, 'y');
  state.deliver(batch({callback(challenge, "code=" + code)}));
  auto result = attempt.get();
  ASSERT_TRUE(std::holds_alternative<Handoff>(result)) << error_of(result);
  EXPECT_EQ(std::get<Handoff>(result).code, code);
}

TEST_F(SignInTest, OfTwoGoodCallbacksInOneBatchTheFirstCompletesTheAttempt) {
  FakeBrowser browser;
  auto attempt = start(start_url, browser.desktop());
  const std::string challenge = challenge_of(browser);
  state.deliver(batch({callback(challenge, "code=skipped&code=twice"),
                       callback(challenge, "code=first"), callback(challenge, "code=second")}));
  state.deliver(batch({callback(challenge, "code=third")}));
  auto result = attempt.get();
  ASSERT_TRUE(std::holds_alternative<Handoff>(result)) << error_of(result);
  EXPECT_EQ(std::get<Handoff>(result).code, "first");
  EXPECT_EQ(browser.brought_forward.load(), 1);
}

TEST_F(SignInTest, CallbacksWithoutAnAttemptAreIgnored) {
  state.deliver(batch({callback(std::string(64, 'a'), "code=x")}));
  FakeBrowser browser;
  auto attempt = start(start_url, browser.desktop(), Limits{5s, 100ms});
  challenge_of(browser);
  EXPECT_EQ(error_of(attempt.get()), kTimedOut);
  // After the attempt, its listener is gone.
  state.deliver(batch({callback(std::string(64, 'a'), "code=x")}));
  EXPECT_EQ(browser.brought_forward.load(), 0);
}

TEST_F(SignInTest, ErrorCallbacksEndTheAttemptWithTheirMessage) {
  const std::pair<std::string, std::string_view> cases[] = {
      {"error=email", kNoEmail},
      {"error=access_denied", kCancelled},
      {"error=temporarily_unavailable", kFailed}};
  for (const auto& [query, message] : cases) {
    FakeBrowser browser;
    auto attempt = start(start_url, browser.desktop());
    state.deliver(batch({callback(challenge_of(browser), query)}));
    EXPECT_EQ(error_of(attempt.get()), message) << query;
  }
}

TEST_F(SignInTest, RefusedUrlsNeverReachTheBrowser) {
  const std::pair<std::string, std::string_view> cases[] = {
      {"http://127.0.0.1:8787/api/auth/google/start", kNotHttps},
      {"https://someone@127.0.0.1:8787/api/auth/google/start", kNotHttps},
      {"::nonsense", kInvalidUrl},
  };
  for (const auto& [url, message] : cases) {
    FakeBrowser browser;
    EXPECT_EQ(error_of(start(url, browser.desktop()).get()), message) << url;
    EXPECT_TRUE(browser.opened.empty());
  }
  // Each refusal gave the permit back.
  EXPECT_TRUE(state.try_begin());
  state.end();
}

TEST_F(SignInTest, LauncherFailures) {
  std::promise<void> release;
  auto released = release.get_future().share();
  struct Case {
    const char* what;
    Desktop desktop;
    std::string_view message;
  } cases[] = {
      {"error",
       {[](const std::string&) { return std::optional<std::string>("no handler for https"); }, {}},
       "Could not open the browser: no handler for https"},
      {"throws",
       {[](const std::string&) -> std::optional<std::string> {
          throw std::runtime_error("crashed");
        },
        {}},
       kLauncherStopped},
      {"missing", {nullptr, {}}, kLauncherStopped},
      {"blocks",
       {[released](const std::string&) -> std::optional<std::string> {
          released.wait();
          return std::nullopt;
        },
        {}},
       kLauncherTimedOut},
  };
  for (auto& c : cases) {
    EXPECT_EQ(error_of(start(start_url, c.desktop, Limits{150ms, 5s}).get()), c.message) << c.what;
  }
  release.set_value();
  EXPECT_TRUE(state.try_begin());
  state.end();
}

}  // namespace
}  // namespace qm::sign_in
