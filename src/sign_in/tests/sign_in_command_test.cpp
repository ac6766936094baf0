// `desktop_sign_in` as the page calls it: through the command registry, with its argument,
// the main-window rule and the JSON it answers with.
#include "sign_in/sign_in_command.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/thread_pool.hpp>
#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>
#include <chrono>
#include <future>
#include <string>

#include "main/commands.h"

namespace qm::sign_in {
namespace {

using namespace std::chrono_literals;

struct Answer {
  bool ok = false;
  boost::json::value result;
  std::string error;
};

class SignInCommandTest : public ::testing::Test {
 protected:
  SignInCommandTest() {
    register_sign_in_command(registry, state, pool.get_executor(),
                             Desktop{[this](const std::string& url) -> std::optional<std::string> {
                                       ++opened;
                                       opened_url.set_value(url);
                                       return std::nullopt;
                                     },
                                     [] {}});
  }

  std::future<Answer> invoke(boost::json::object args, std::string_view label = "main") {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    auto reply = shell::Reply::from_callback(
        [promise](bool ok, boost::json::value result, std::string error) {
          promise->set_value(Answer{ok, std::move(result), std::move(error)});
        });
    EXPECT_TRUE(registry.dispatch("desktop_sign_in", args, label, reply));
    return answer;
  }

  boost::asio::thread_pool pool{1};
  CommandRegistry registry;
  SignInState state;
  std::atomic<int> opened{0};
  std::promise<std::string> opened_url;
};

TEST_F(SignInCommandTest, OnlyTheMainWindowMaySignIn) {
  auto answer =
      invoke({{"url", "https://127.0.0.1:8787/api/auth/google/start?next=%2F"}}, "settings");
  ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
  auto got = answer.get();
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.error, kMainWindowOnly);
  EXPECT_EQ(opened.load(), 0);
  // Nothing was taken: the permit is free.
  EXPECT_TRUE(state.try_begin());
  state.end();
}

TEST_F(SignInCommandTest, TheUrlArgumentIsRequiredAndMustBeText) {
  for (auto args : {boost::json::object{}, boost::json::object{{"url", 5}},
                    boost::json::object{{"link", "https://x/"}}}) {
    auto got = invoke(args).get();
    EXPECT_FALSE(got.ok);
    EXPECT_NE(got.error.find("url"), std::string::npos) << got.error;
    EXPECT_NE(got.error.find("desktop_sign_in"), std::string::npos) << got.error;
  }
  EXPECT_EQ(opened.load(), 0);
}

TEST_F(SignInCommandTest, AnswersWithTheHandoffAsJson) {
  auto answer = invoke({{"url", "https://127.0.0.1:8787/api/auth/google/start?next=%2F"}});
  auto url = opened_url.get_future().get();
  std::string challenge;
  for (auto param : boost::urls::parse_uri(url)->params())
    if (param.key == "challenge") challenge = param.value;
  state.deliver("[\"com.quillmote.desktop:/auth/callback?state=" + challenge + "&code=abc\"]");
  auto got = answer.get();
  ASSERT_TRUE(got.ok) << got.error;
  const auto& handoff = got.result.as_object();
  ASSERT_EQ(handoff.size(), 2u);
  EXPECT_EQ(handoff.begin()->key(), "code");
  EXPECT_EQ(handoff.at("code"), "abc");
  EXPECT_EQ(challenge_for(handoff.at("verifier").as_string()), challenge);
}

TEST_F(SignInCommandTest, FailuresReachThePageAsTheirText) {
  auto got = invoke({{"url", "http://127.0.0.1:8787/api/auth/google/start"}}).get();
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.error, kNotHttps);
}

}  // namespace
}  // namespace qm::sign_in
