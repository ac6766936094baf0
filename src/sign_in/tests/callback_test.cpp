// The pure rules of a sign-in: the proof values, the start URL and the callback table.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "sign_in/sign_in.h"

namespace qm::sign_in {
namespace {

const std::string kChallenge(64, 'a');

std::string callback(const std::string& query) {
  return "com.quillmote.desktop:/auth/callback?" + query;
}

TEST(Proof, VerifierIsTwoVersionFourUuidsInLowercaseHex) {
  const std::regex uuid4("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
  const std::string a = make_verifier(), b = make_verifier();
  ASSERT_EQ(a.size(), 64u);
  EXPECT_TRUE(std::regex_match(a.substr(0, 32), uuid4)) << a;
  EXPECT_TRUE(std::regex_match(a.substr(32), uuid4)) << a;
  EXPECT_NE(a.substr(0, 32), a.substr(32));
  EXPECT_NE(a, b);
}

TEST(Proof, ChallengeIsTheLowercaseHexSha256OfTheVerifierText) {
  EXPECT_EQ(challenge_for("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(challenge_for(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(StartUrl, RefusalsAndTheirMessages) {
  struct Case {
    const char* url;
    std::string_view error;
  } cases[] = {
      {"", kInvalidUrl},
      {"not a url", kInvalidUrl},
      {"/api/auth/google/start", kInvalidUrl},
      {"https:", kInvalidUrl},
      {"https:///path", kInvalidUrl},
      {"http://127.0.0.1:8787/api/auth/google/start", kNotHttps},
      {"ftp://example.com/", kNotHttps},
      {"javascript:alert(1)", kInvalidUrl},
      {"https://user@example.com/start", kNotHttps},
      {"https://user:secret@example.com/start", kNotHttps},
      {"https://:secret@example.com/start", kNotHttps},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(start_url_with_challenge(c.url, kChallenge).error, c.error) << c.url;
  }
}

TEST(StartUrl, AppendsTheThreePairsAfterExistingOnes) {
  struct Case {
    const char* url;
    std::string expected;
  } cases[] = {
      {"https://127.0.0.1:8787/api/auth/google/start?next=%2F",
       "https://127.0.0.1:8787/api/auth/google/start?next=%2F&desktop=1&callback=app&challenge=" +
           kChallenge},
      {"https://example.com/start",
       "https://example.com/start?desktop=1&callback=app&challenge=" + kChallenge},
      {"HTTPS://example.com/s?a=1&b=x+y#top",
       "HTTPS://example.com/s?a=1&b=x+y&desktop=1&callback=app&challenge=" + kChallenge + "#top"},
  };
  for (const auto& c : cases) {
    const auto out = start_url_with_challenge(c.url, kChallenge);
    EXPECT_EQ(out.error, "") << c.url;
    EXPECT_EQ(out.url, c.expected);
  }
}

TEST(Callback, UrlsThatAreSkipped) {
  const std::string state = "state=" + kChallenge;
  const std::string ok = state + "&code=abc";
  const std::string cases[] = {
      "com.quillmote.desktop:/auth/callback",
      "com.quillmote.other:/auth/callback?" + ok,
      "https://app/auth/callback?" + ok,
      "com.quillmote.desktop://auth/callback?" + ok,       // an authority
      "com.quillmote.desktop://host/auth/callback?" + ok,  // a host
      "com.quillmote.desktop:///auth/callback?" + ok,      // an empty authority
      "com.quillmote.desktop:/auth/callback/?" + ok,
      "com.quillmote.desktop:/auth/Callback?" + ok,
      "com.quillmote.desktop:auth/callback?" + ok,
      "com.quillmote.desktop:/auth/callback?" + ok + "#",
      "com.quillmote.desktop:/auth/callback?" + ok + "#frag",
      callback("code=abc"),                                     // no state
      callback("state=" + std::string(64, 'b') + "&code=abc"),  // another attempt's state
      callback(state + "&" + state + "&code=abc"),              // state twice
      callback("state=" + kChallenge.substr(1) + "&code=abc"),
      callback(state),                                                // no code
      callback(state + "&code="),                                     // empty code
      callback(state + "&code=a&code=b"),                             // code twice
      callback(state + "&code=" + std::string(201, 'c')),             // 201 bytes
      callback(state + "&code=" + std::string(199, 'c') + "%C3%A9"),  // 201 bytes once decoded
      "not a url",
      "",
  };
  for (const auto& url : cases) EXPECT_FALSE(read_callback(url, kChallenge).has_value()) << url;
}

TEST(Callback, Outcomes) {
  const std::string state = "state=" + kChallenge;
  struct Case {
    std::string url;
    bool ok;
    std::string text;
  } cases[] = {
      {callback(state + "&code=abc"), true, "abc"},
      {callback("code=abc&" + state), true, "abc"},
      {callback(state + "&code=" + std::string(200, 'c')), true, std::string(200, 'c')},
      {callback(state + "&code=a+b%2Bc%2F%25"), true, "a b+c/%"},
      {"COM.QUILLMOTE.DESKTOP:/auth/callback?" + state + "&code=x", true, "x"},
      {callback(state + "&error=email"), false, std::string(kNoEmail)},
      {callback(state + "&error=access_denied&code=abc"), false, std::string(kCancelled)},
      {callback(state + "&error=server_error"), false, std::string(kFailed)},
      {callback(state + "&error="), false, std::string(kFailed)},
      // A repeated error counts as absent, so the code decides.
      {callback(state + "&error=email&error=email&code=z"), true, "z"},
  };
  for (const auto& c : cases) {
    auto outcome = read_callback(c.url, kChallenge);
    ASSERT_TRUE(outcome.has_value()) << c.url;
    EXPECT_EQ(outcome->ok, c.ok) << c.url;
    EXPECT_EQ(outcome->text, c.text) << c.url;
  }
}

}  // namespace
}  // namespace qm::sign_in
