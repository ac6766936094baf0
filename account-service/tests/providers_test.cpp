/*
 * Checks sign-in through an outside provider without a network. The first tests call the functions
 * that build the authorization address and turn a code into an identity; the later ones take the
 * whole route through Api, on both databases. FakeProvider answers by URL from replies the test
 * sets, and keeps what was sent so that it can be checked. In the route tests, begin() yields the
 * provider's address and a cookie. The callback needs the state from that address together with
 * the cookie, and redirects to the application with either a code for Accounts::exchange or an
 * error.
 */
#include "providers.h"

#include <gtest/gtest.h>

#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <deque>

#include "api.h"
#include "crypto.h"
#include "test_support.h"

namespace qm::account::testing {
namespace {
namespace http = boost::beast::http;
namespace json = boost::json;

// Splits and decodes the query part of an address: "?a=x+y&b=%2F" gives a as "x y" and b as "/".
// Text without a question mark is read from its start, since npos + 1 is 0. A name that appears
// twice keeps its last value, and an escape that does not begin with a hex digit makes stoi throw.
std::map<std::string, std::string> query_of(const std::string& url) {
  std::map<std::string, std::string> out;
  std::string q = url.substr(url.find('?') + 1);
  std::size_t at = 0;
  while (at <= q.size()) {
    auto amp = q.find('&', at);
    std::string part = q.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
    auto eq = part.find('=');
    std::string value = part.substr(eq + 1), decoded;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '+')
        decoded += ' ';
      else if (value[i] == '%') {
        decoded += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
        // Skips the two hex digits; the loop's own step skips the percent sign.
        i += 2;
      } else
        decoded += value[i];
    }
    out[part.substr(0, eq)] = decoded;
    if (amp == std::string::npos) break;
    at = amp + 1;
  }
  return out;
}

// Answers the provider's endpoints from a script and records what was asked.
class FakeProvider : public HttpsFetcher {
 public:
  struct Call {
    std::string url;
    std::map<std::string, std::string> headers;
    std::string form;
  };
  // Looked up by the complete URL, so a request with anything added to the address finds no entry.
  std::map<std::string, HttpReply> replies;
  // In the order the requests were made, which lets tests check both the sequence and the number
  // of requests.
  std::vector<Call> calls;
  bool unreachable = false;

  // Records the request before failing, so an unreachable provider still leaves a trace in calls.
  // An address without a scripted reply gets 404 and an empty object instead of an exception.
  HttpReply fetch(const std::string& url, const std::map<std::string, std::string>& headers,
                  const std::string& form) override {
    calls.push_back({url, headers, form});
    if (unreachable) throw std::runtime_error("connection refused");
    auto it = replies.find(url);
    return it == replies.end() ? HttpReply{404, "{}"} : it->second;
  }
};

// Builds settings whose id and secret contain the provider's name, so a mix-up between providers
// shows in a comparison. The name must be one that provider_endpoints knows, because the result is
// dereferenced unchecked.
OAuthClient client_for(const std::string& provider) {
  return OAuthClient{provider + "-client-id", provider + "-client-secret",
                     *provider_endpoints(provider)};
}

TEST(Providers, AuthorizationUrlsCarryPkceAndState) {
  for (std::string provider : {"google", "github"}) {
    auto client = client_for(provider);
    std::string verifier = random_token();
    // The space in the state and the slashes in the callback address must survive encoding;
    // query_of undoes it before they are compared.
    std::string url =
        authorization_url(client, "https://accounts.example/api/auth/" + provider + "/callback",
                          "state value", verifier);
    EXPECT_EQ(url.rfind(client.endpoints.authorize_url + "?", 0), 0u) << url;
    auto q = query_of(url);
    EXPECT_EQ(q["client_id"], provider + "-client-id");
    EXPECT_EQ(q["redirect_uri"], "https://accounts.example/api/auth/" + provider + "/callback");
    EXPECT_EQ(q["response_type"], "code");
    EXPECT_EQ(q["state"], "state value");
    // The browser carries only the hash of the verifier. The verifier itself goes out later, in
    // the token request.
    EXPECT_EQ(q["code_challenge"], sha256_base64url(verifier));
    EXPECT_EQ(q["code_challenge_method"], "S256");
    EXPECT_FALSE(q["scope"].empty());
    EXPECT_EQ(url.find("secret"), std::string::npos);  // the secret never goes to the browser
  }
  // An unknown provider gives an empty result, not an error.
  EXPECT_FALSE(provider_endpoints("facebook"));
}

TEST(Providers, GoogleCodeExchangeAndVerifiedAddress) {
  FakeProvider fake;
  auto client = client_for("google");
  fake.replies[client.endpoints.token_url] = {200,
                                              R"({"access_token":"at-1","token_type":"Bearer"})"};
  fake.replies[client.endpoints.user_url] = {
      200, R"({"sub":"1234","name":"Ada","email":"ada@gmail.example","email_verified":true})"};
  auto result =
      complete_provider_sign_in("google", client, fake, "the code", "https://r/cb", "pkce");
  ASSERT_TRUE(std::holds_alternative<ProviderIdentity>(result));
  auto id = std::get<ProviderIdentity>(result);
  EXPECT_EQ(id.subject, "1234");
  EXPECT_EQ(id.email, "ada@gmail.example");
  // The token request comes first and the profile request second; Google needs no third one, since
  // its profile already holds the address.
  ASSERT_EQ(fake.calls.size(), 2u);
  // The form is encoded like a query but has no question mark, so one is put in front.
  auto form = query_of("?" + fake.calls[0].form);
  EXPECT_EQ(form["grant_type"], "authorization_code");
  EXPECT_EQ(form["code"], "the code");
  EXPECT_EQ(form["code_verifier"], "pkce");
  EXPECT_EQ(form["client_secret"], "google-client-secret");
  EXPECT_EQ(form["redirect_uri"], "https://r/cb");
  // The token from the first reply has to be the one presented in the second request.
  EXPECT_EQ(fake.calls[1].headers["Authorization"], "Bearer at-1");

  // Differs from the reply above only in email_verified, so that flag alone must turn the sign-in
  // into a failure.
  fake.replies[client.endpoints.user_url] = {
      200, R"({"sub":"1234","name":"Ada","email":"ada@gmail.example","email_verified":false})"};
  auto unverified = complete_provider_sign_in("google", client, fake, "c", "https://r/cb", "p");
  ASSERT_TRUE(std::holds_alternative<ProviderFailure>(unverified));
  EXPECT_EQ(std::get<ProviderFailure>(unverified).error, "email");
}

TEST(Providers, GithubPrefersThePrimaryVerifiedAddress) {
  FakeProvider fake;
  auto client = client_for("github");
  fake.replies[client.endpoints.token_url] = {200, R"({"access_token":"gho_x"})"};
  fake.replies[client.endpoints.user_url] = {200, R"({"id":42,"login":"ada","name":null})"};
  // No single flag picks the right entry: the first is verified but not primary, the second
  // primary but not verified, and only the third is both. Taking the first entry, or the first
  // primary one, would fail.
  fake.replies[client.endpoints.emails_url] = {
      200, R"([{"email":"old@x.example","primary":false,"verified":true},
               {"email":"fake@x.example","primary":true,"verified":false},
               {"email":"ada@x.example","primary":true,"verified":true}])"};
  auto result = complete_provider_sign_in("github", client, fake, "c", "https://r/cb", "p");
  ASSERT_TRUE(std::holds_alternative<ProviderIdentity>(result));
  auto id = std::get<ProviderIdentity>(result);
  // GitHub sends the id as a number, and it is kept as text. The name is null in the profile, so
  // the login takes its place.
  EXPECT_EQ(id.subject, "42");
  EXPECT_EQ(id.name, "ada");
  EXPECT_EQ(id.email, "ada@x.example");

  fake.replies[client.endpoints.emails_url] = {
      200, R"([{"email":"a@x","primary":true,"verified":false}])"};
  auto none = complete_provider_sign_in("github", client, fake, "c", "https://r/cb", "p");
  ASSERT_TRUE(std::holds_alternative<ProviderFailure>(none));
  EXPECT_EQ(std::get<ProviderFailure>(none).error, "email");
}

TEST(Providers, FailuresOfTheProviderAreServerErrors) {
  auto client = client_for("google");
  // The user reply matters only where the token step succeeds. In the earlier failures it is a
  // filler that should not be reached.
  struct Case {
    const char* why;
    HttpReply token;
    HttpReply user;
    bool unreachable;
  } cases[] = {
      {"code refused", {400, R"({"error":"invalid_grant"})"}, {200, "{}"}, false},
      {"no access token", {200, R"({"token_type":"Bearer"})"}, {200, "{}"}, false},
      {"garbage token answer", {200, "<html>"}, {200, "{}"}, false},
      {"profile refused", {200, R"({"access_token":"a"})"}, {401, "{}"}, false},
      {"profile without id",
       {200, R"({"access_token":"a"})"},
       {200, R"({"email":"a@b.c","email_verified":true})"},
       false},
      {"unreachable", {200, "{}"}, {200, "{}"}, true},
  };
  for (const auto& c : cases) {
    FakeProvider fake;
    // Makes fetch throw, so this also checks that the exception becomes a ProviderFailure and does
    // not escape to the caller.
    fake.unreachable = c.unreachable;
    fake.replies[client.endpoints.token_url] = c.token;
    fake.replies[client.endpoints.user_url] = c.user;
    auto r = complete_provider_sign_in("google", client, fake, "code", "https://r/cb", "p");
    ASSERT_TRUE(std::holds_alternative<ProviderFailure>(r)) << c.why;
    EXPECT_EQ(std::get<ProviderFailure>(r).error, "server_error") << c.why;
    // The authorization code sent above is the word "code", so finding it in the detail would mean
    // the code had been copied into the message.
    EXPECT_EQ(std::get<ProviderFailure>(r).detail.find("code"), std::string::npos) << c.why;
  }
}

// Runs the routes with Google configured and a fixed public origin. The verifier and challenge
// play the application's part, separate from the PKCE pair the service creates for the provider.
class ProviderFlowTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    accounts_ = std::make_unique<Accounts>(*store_, clock_);
    fake_ = std::make_shared<FakeProvider>();
    client_ = client_for("google");
    fake_->replies[client_.endpoints.token_url] = {200, R"({"access_token":"at"})"};
    fake_->replies[client_.endpoints.user_url] = {
        200, R"({"sub":"g-1","name":"Grace","email":"grace@example.com","email_verified":true})"};
    ApiOptions options;
    options.public_origin = "https://accounts.example";
    options.oauth["google"] = client_;
    // fake_ is shared with the Api, so a test can still change the replies after the Api is built.
    api_ = std::make_unique<Api>(*accounts_, options, fake_);
    verifier_ = sha256_hex("app verifier");
    // The application sends this hash at the start and shows the verifier only when it exchanges
    // the code.
    challenge_ = sha256_hex(verifier_);
  }

  Request get(const std::string& target, const std::string& cookie = {}) {
    Request req{http::verb::get, target, 11};
    req.set(http::field::host, "accounts.example");
    if (!cookie.empty()) req.set(http::field::cookie, cookie);
    return req;
  }

  // Starts a sign-in; returns the provider page's URL and the cookie.
  std::pair<std::string, std::string> begin() {
    auto res = api_->handle(
        get("/api/auth/google/start?next=%2F&desktop=1&callback=app&challenge=" + challenge_),
        "127.0.0.1");
    EXPECT_EQ(res.result(), http::status::found);
    std::string set(res[http::field::set_cookie]);
    // The callback arrives by a redirect from the provider's site. Browsers leave out a Strict
    // cookie on such a navigation but send a Lax one.
    EXPECT_NE(set.find("SameSite=Lax"), std::string::npos);
    // Keeps the part before the first semicolon, the name and value, which is what a browser sends
    // back.
    return {std::string(res[http::field::location]), set.substr(0, set.find(';'))};
  }

  std::unique_ptr<Accounts> accounts_;
  std::shared_ptr<FakeProvider> fake_;
  OAuthClient client_;
  std::unique_ptr<Api> api_;
  std::string verifier_, challenge_;
};

TEST_P(ProviderFlowTest, ProviderRoundTripEndsInAHandoff) {
  auto [provider_url, cookie] = begin();
  auto q = query_of(provider_url);
  // Built from public_origin and not from the local address the request came from.
  EXPECT_EQ(q["redirect_uri"], "https://accounts.example/api/auth/google/callback");
  auto res = api_->handle(get("/api/auth/google/callback?state=" + q["state"] + "&code=pc", cookie),
                          "127.0.0.1");
  ASSERT_EQ(res.result(), http::status::found) << res.body();
  std::string link(res[http::field::location]);
  auto back = query_of(link);
  // Two states are in play: the provider returns the service's own, and the application gets back
  // the challenge it started with, so it can match the answer to its request.
  EXPECT_EQ(back["state"], challenge_);
  // The provider was asked with our PKCE verifier, whose challenge went out in the first URL.
  auto form = query_of("?" + fake_->calls.at(0).form);
  EXPECT_EQ(sha256_base64url(form["code_verifier"]), q["code_challenge"]);
  // Proves that the code in the link is a real handoff, bound to the application's verifier.
  auto session = accounts_->exchange(back["code"], verifier_);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->user.provider, "google");
  EXPECT_EQ(session->user.email, "grace@example.com");
  // The state is spent.
  auto again = api_->handle(
      get("/api/auth/google/callback?state=" + q["state"] + "&code=pc", cookie), "127.0.0.1");
  // Same state, code and cookie as the successful call, so having been used is the only
  // difference.
  EXPECT_EQ(again.result(), http::status::bad_request);
  // Local consent is not offered for a provider with client settings.
  Request post{http::verb::post, "/api/auth/google/consent", 11};
  // Consent belongs to local accounts. Accepting it here would let someone sign in as a Google
  // user without asking Google.
  EXPECT_EQ(api_->handle(post, "127.0.0.1").result(), http::status::not_found);
}

TEST_P(ProviderFlowTest, CallbackOutcomes) {
  struct Case {
    const char* why;
    std::string query;  // after state=...
    bool with_cookie;
    std::string expect_error;  // deep-link error, or "" for a code, or "page" for no link
  } cases[] = {
      {"user declined", "&error=access_denied", true, "access_denied"},
      {"provider trouble", "&error=temporarily_unavailable", true, "server_error"},
      {"no code", "", true, "server_error"},
      {"other browser", "&code=pc", false, "page"},
  };
  for (const auto& c : cases) {
    // A state works once, so every case starts a sign-in of its own.
    auto [url, cookie] = begin();
    std::string state = query_of(url)["state"];
    auto res = api_->handle(
        get("/api/auth/google/callback?state=" + state + c.query, c.with_cookie ? cookie : ""),
        "127.0.0.1");
    // Without the cookie, nothing shows that this browser started the sign-in. The answer is a
    // plain page with no redirect, so the application receives neither a code nor an error.
    if (c.expect_error == "page") {
      EXPECT_EQ(res.result(), http::status::bad_request) << c.why;
      EXPECT_EQ(res.count(http::field::location), 0u) << c.why;
      continue;
    }
    ASSERT_EQ(res.result(), http::status::found) << c.why;
    auto back = query_of(std::string(res[http::field::location]));
    EXPECT_EQ(back["state"], challenge_) << c.why;
    EXPECT_EQ(back["error"], c.expect_error) << c.why;
    // An answer with an error must not carry a code as well.
    EXPECT_EQ(back.count("code"), 0u) << c.why;
  }
  // A state the service never issued is refused like one from another browser.
  auto forged =
      api_->handle(get("/api/auth/google/callback?state=forged.state&code=pc"), "127.0.0.1");
  EXPECT_EQ(forged.result(), http::status::bad_request);
}

TEST_P(ProviderFlowTest, MissingEmailReachesTheApplication) {
  // The profile has an id but no address at all. The application is told "email", the same error
  // as for an unverified address, and not a general server error.
  fake_->replies[client_.endpoints.user_url] = {200, R"({"sub":"g-2","name":"No Mail"})"};
  auto [url, cookie] = begin();
  auto res = api_->handle(
      get("/api/auth/google/callback?state=" + query_of(url)["state"] + "&code=pc", cookie),
      "127.0.0.1");
  ASSERT_EQ(res.result(), http::status::found);
  EXPECT_EQ(query_of(std::string(res[http::field::location]))["error"], "email");
}

INSTANTIATE_TEST_SUITE_P(Backends, ProviderFlowTest,
                         ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);

}  // namespace
}  // namespace qm::account::testing
