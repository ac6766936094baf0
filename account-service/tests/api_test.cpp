/*
 * Exercises the account HTTP API in process: tests build requests, pass them to Api::handle and
 * check status, headers and body. The main path starts at a provider's start link, which renders a
 * consent page. Posting that page's form redirects to a deep link with a code, and the code plus
 * the verifier buys an access and a refresh token. Later tests spend, rotate, revoke or expire
 * those tokens. Fixture tests run once per storage backend and share one store and one test clock,
 * which they advance by hand to reach expiry, the refresh grace and the rate limit window.
 */
#include "api.h"

#include <gtest/gtest.h>

#include <boost/beast/http.hpp>
#include <boost/json.hpp>

#include "crypto.h"
#include "test_support.h"

namespace qm::account::testing {
namespace {
namespace http = boost::beast::http;
namespace json = boost::json;

// Matches the Host header that make() sends. The consent form accepts this Origin and refuses
// kApp, while CORS does the opposite job and admits kApp.
constexpr const char* kSelf = "https://127.0.0.1:8787";
constexpr const char* kApp = "app://localhost";

// A POST gets a content type and a length even when its body is empty. A GET without a body gets
// neither.
Request make(http::verb method, std::string target, std::string body = {},
             std::string content_type = "application/json") {
  // 11 is Beast's encoding of HTTP/1.1.
  Request req{method, target, 11};
  req.set(http::field::host, "127.0.0.1:8787");
  if (!body.empty() || method == http::verb::post) {
    req.set(http::field::content_type, content_type);
    req.body() = std::move(body);
    // Works out Content-Length from the body, so it has to come after the body is assigned.
    req.prepare_payload();
  }
  return req;
}

// Reads a form field by plain text search, so the page must write name and then value, one space
// apart and in double quotes. A missing field gives an empty string, and HTML escapes in the value
// are not undone.
std::string hidden(const std::string& html, const std::string& name) {
  std::string marker = "name=\"" + name + "\" value=\"";
  auto at = html.find(marker);
  if (at == std::string::npos) return {};
  at += marker.size();
  return html.substr(at, html.find('"', at) - at);
}

// Turns a Set-Cookie value into what a browser sends back: "n=v; Secure; Path=/" becomes "n=v".
// Without the header the result is empty.
std::string cookie_pair(const Response& res) {
  std::string set(res[http::field::set_cookie]);
  return set.substr(0, set.find(';'));
}

// Returns the first match exactly as it stands in the URL, with no percent-decoding. For
// "x?state=s&code=c" and key "code", the first pass looks at "state=s", moves past the ampersand
// at index 7 and then finds "code=c", giving "c".
std::string query_value(const std::string& url, const std::string& key) {
  auto q = url.find('?');
  // Without a question mark q is npos and q + 1 wraps to 0, so the whole string is searched.
  std::string rest = url.substr(q + 1);
  std::string k = key + "=";
  std::size_t at = 0;
  while (at < rest.size()) {
    auto amp = rest.find('&', at);
    std::string part = rest.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
    // A prefix test. Because k ends in "=", the key "code" does not match a parameter named
    // "codec".
    if (part.rfind(k, 0) == 0) return part.substr(k.size());
    if (amp == std::string::npos) break;
    at = amp + 1;
  }
  return {};
}

class ApiTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // A skip or fatal failure inside the base SetUp only returns from that function, so it must be
    // checked here before store_ is dereferenced.
    if (IsSkipped() || HasFatalFailure()) return;
    accounts_ = std::make_unique<Accounts>(*store_, clock_);
    ApiOptions options;
    // High enough that the many calls a test makes from the one default peer do not run into a
    // 429. The rate limit test builds its own Api with low limits.
    options.signin_per_minute = 1000;
    options.token_per_minute = 1000;
    api_ = std::make_unique<Api>(*accounts_, options);
    verifier_ = sha256_hex("the application's verifier");
    // The hash is taken over the verifier's hex text, not over raw bytes. The start link carries
    // only this hash, and the verifier itself first appears in the handoff.
    challenge_ = sha256_hex(verifier_);
  }

  // The request is taken by value, so a test can send the same one twice. The peer is the client
  // address that rate limits are counted by.
  Response send(Request req, const std::string& peer = "127.0.0.1") {
    return api_->handle(req, peer);
  }

  // Builds a link that start accepts. StartRefusesMalformedLinks shows that desktop, callback and
  // challenge each have to be right.
  std::string start_target(const std::string& provider = "google") {
    return "/api/auth/" + provider +
           "/start?next=%2F&desktop=1&callback=app&challenge=" + challenge_;
  }

  // What the consent post must bring back together: two hidden form fields and the cookie set with
  // the page. Changing the csrf value or the cookie alone gets the post refused.
  struct Page {
    std::string request, csrf, cookie;
  };
  // Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failure the
  // caller therefore goes on with whatever was found, possibly empty strings.
  Page open_consent(const std::string& peer = "127.0.0.1") {
    auto res = send(make(http::verb::get, start_target()), peer);
    EXPECT_EQ(res.result(), http::status::ok);
    return {hidden(res.body(), "request"), hidden(res.body(), "csrf"), cookie_pair(res)};
  }

  // The caller passes fields already form-encoded. An empty origin or an empty page cookie leaves
  // that header out altogether, which is how the tests build posts that lack one.
  Request consent_post(const Page& page, const std::string& fields,
                       const std::string& origin = kSelf) {
    auto req = make(http::verb::post, "/api/auth/google/consent",
                    "request=" + page.request + "&csrf=" + page.csrf + "&" + fields,
                    "application/x-www-form-urlencoded");
    if (!origin.empty()) req.set(http::field::origin, origin);
    if (!page.cookie.empty()) req.set(http::field::cookie, page.cookie);
    return req;
  }

  // Signs in through the consent page; returns the deep link.
  std::string sign_in(const std::string& name = "Ada",
                      const std::string& email = "ada@example.com") {
    auto page = open_consent();
    // Name and email go into the body as given, so they must be form-encoded: "Ada+Lovelace"
    // arrives as "Ada Lovelace".
    auto res = send(consent_post(page, "name=" + name + "&email=" + email + "&action=continue"));
    EXPECT_EQ(res.result(), http::status::found) << res.body();
    return std::string(res[http::field::location]);
  }

  // Returns the raw response instead of checking it, because several tests expect the exchange to
  // be refused.
  Response handoff(const std::string& code, const std::string& verifier) {
    json::object body{{"code", code}, {"verifier", verifier}};
    return send(make(http::verb::post, "/api/auth/handoff", json::serialize(body)));
  }

  // Walks the whole path from consent page to token exchange with the default name and email. Each
  // call yields a new session for that same account.
  json::object session() {
    auto link = sign_in();
    auto res = handoff(query_value(link, "code"), verifier_);
    EXPECT_EQ(res.result(), http::status::ok) << res.body();
    return json::parse(res.body()).as_object();
  }

  Response with_bearer(std::string target, const std::string& token) {
    auto req = make(http::verb::get, std::move(target));
    req.set(http::field::authorization, "Bearer " + token);
    return send(req);
  }

  // The refresh token travels in the JSON body and no Authorization header is sent, so this also
  // works once the access token has expired.
  Response refresh(const std::string& token) {
    return send(make(http::verb::post, "/api/auth/refresh",
                     json::serialize(json::object{{"refreshToken", token}})));
  }

  // Declared before api_, which is built on it, so that it is destroyed after api_.
  std::unique_ptr<Accounts> accounts_;
  std::unique_ptr<Api> api_;
  std::string verifier_, challenge_;
};

// The first request only inspects the page; sign_in then opens one of its own. Although the links
// name an outside provider, the account comes from the local form, hence the provider "local" at
// the end.
TEST_P(ApiTest, LocalSignInEndsInTheDeepLinkAndASession) {
  auto res = send(make(http::verb::get, start_target("github")));
  ASSERT_EQ(res.result(), http::status::ok);
  EXPECT_NE(res.body().find("Local account"), std::string::npos);
  EXPECT_NE(res.body().find("GitHub"), std::string::npos);
  std::string set_cookie(res[http::field::set_cookie]);
  // Browsers take a cookie whose name starts with __Host- only if it has Secure and Path=/ and
  // names no Domain.
  for (const char* attr : {"Secure", "HttpOnly", "SameSite=Strict", "Path=/"})
    EXPECT_NE(set_cookie.find(attr), std::string::npos) << attr;
  // Keeps other sites from framing the page and steering a user's click onto Continue.
  EXPECT_NE(std::string(res["Content-Security-Policy"]).find("frame-ancestors 'none'"),
            std::string::npos);

  // A browser must send the page's real Origin with the form post (no-referrer makes it "null").
  EXPECT_EQ(std::string(res["Referrer-Policy"]), "same-origin");
  // Enter in a field submits the first button of the form: that must be Continue.
  EXPECT_LT(res.body().find("value=\"continue\""), res.body().find("value=\"cancel\""));

  std::string link = sign_in("Ada+Lovelace", "ada%40example.com");
  // The state in the link is the challenge itself, so the application can match the callback to
  // the sign-in it began.
  EXPECT_EQ(link.rfind("com.quillmote.desktop:/auth/callback?state=" + challenge_ + "&code=", 0),
            0u)
      << link;
  std::string code = query_value(link, "code");
  ASSERT_FALSE(code.empty());
  // The handoff is expected to refuse a code of 201 bytes, so an issued one has to fit in 200.
  EXPECT_LE(code.size(), 200u);

  auto exchanged = handoff(code, verifier_);
  ASSERT_EQ(exchanged.result(), http::status::ok) << exchanged.body();
  auto s = json::parse(exchanged.body()).as_object();
  EXPECT_TRUE(s["accessToken"].is_string());
  EXPECT_TRUE(s["refreshToken"].is_string());
  // Fifteen minutes is 900,000 ms. The exact comparison works because the test clock stands still
  // between the handoff and this line.
  EXPECT_EQ(s["expiresAt"].as_int64(), clock_.now_ms() + 15 * 60'000);
  auto user = s["user"].as_object();
  EXPECT_TRUE(user["id"].is_string());
  EXPECT_EQ(user["name"], "Ada Lovelace");
  EXPECT_EQ(user["email"], "ada@example.com");
  EXPECT_EQ(user["provider"], "local");

  auto me = with_bearer("/api/me", std::string(s["accessToken"].as_string()));
  ASSERT_EQ(me.result(), http::status::ok);
  EXPECT_EQ(json::parse(me.body()).at("user").at("id"), user["id"]);
  auto health = with_bearer("/api/health", std::string(s["accessToken"].as_string()));
  EXPECT_EQ(health.result(), http::status::ok);
}

TEST_P(ApiTest, SameEmailSignsInToTheSameAccount) {
  auto a = session();
  auto b = session();
  EXPECT_EQ(a["user"].at("id"), b["user"].at("id"));
}

// The cancel post carries neither name nor email, so cancelling must not depend on those fields
// being valid.
TEST_P(ApiTest, CancelReturnsAccessDenied) {
  auto page = open_consent();
  auto res = send(consent_post(page, "action=cancel"));
  ASSERT_EQ(res.result(), http::status::found);
  EXPECT_EQ(std::string(res[http::field::location]),
            "com.quillmote.desktop:/auth/callback?state=" + challenge_ + "&error=access_denied");
  // The request is finished: continuing it afterwards is refused.
  EXPECT_EQ(send(consent_post(page, "name=A&email=a%40b.c&action=continue")).result(),
            http::status::bad_request);
}

// Each case spoils one aspect of a post that would otherwise succeed. A wrong or missing source
// gives 403; a wrong cookie, CSRF token or body type gives 400. No refusal may carry a Location
// header, since that would hand out a link.
TEST_P(ApiTest, ConsentRefusesCrossSiteAndForgedPosts) {
  auto page = open_consent();
  const std::string fields = "name=Ada&email=ada%40example.com&action=continue";
  struct Case {
    const char* why;
    Request req;
    http::status expected;
  };
  Page no_cookie = page;
  no_cookie.cookie.clear();
  Page wrong_csrf = page;
  wrong_csrf.csrf = random_token();
  Page other_browser = page;
  other_browser.cookie = "__Host-qm-signin=" + random_token();
  auto no_origin = consent_post(page, fields, "");
  // Origin is left out here so that the fetch metadata is the only header saying where the post
  // came from.
  auto cross_site_fetch = consent_post(page, fields, "");
  cross_site_fetch.set("Sec-Fetch-Site", "cross-site");
  auto text_plain = consent_post(page, fields);
  text_plain.set(http::field::content_type, "text/plain");
  Case cases[] = {
      {"another site's origin", consent_post(page, fields, "https://evil.example"),
       http::status::forbidden},
      {"the application's origin", consent_post(page, fields, kApp), http::status::forbidden},
      {"no origin at all", no_origin, http::status::forbidden},
      {"cross-site fetch metadata", cross_site_fetch, http::status::forbidden},
      {"no cookie", consent_post(no_cookie, fields), http::status::bad_request},
      {"another browser's cookie", consent_post(other_browser, fields), http::status::bad_request},
      {"wrong CSRF token", consent_post(wrong_csrf, fields), http::status::bad_request},
      {"not a form", text_plain, http::status::bad_request},
  };
  for (auto& c : cases) {
    auto res = send(c.req);
    EXPECT_EQ(res.result(), c.expected) << c.why;
    EXPECT_EQ(res.count(http::field::location), 0u) << c.why;
  }
  // None of them used the request up; the cookie is found among others, in any header line.
  auto ok_req = consent_post(page, fields);
  // set replaces the cookie line that consent_post added, and insert then adds a second one. The
  // decoy's name is the real name plus one letter, so matching by prefix would pick the wrong
  // value.
  ok_req.set(http::field::cookie, "theme=dark; __Host-qm-signinx=" + random_token());
  ok_req.insert(http::field::cookie, "a=b; " + page.cookie + "; c=d");
  auto ok = send(ok_req);
  EXPECT_EQ(ok.result(), http::status::found);
}

// The first post has a usable name but a bad address, so the form comes back with the typed name
// in it. That name decodes to a script element and must reappear only in escaped form.
TEST_P(ApiTest, ConsentValidatesAndEscapesWhatWasTyped) {
  auto page = open_consent();
  auto res = send(
      consent_post(page, "name=%3Cscript%3Ealert(1)%3C%2Fscript%3E&email=nope&action=continue"));
  ASSERT_EQ(res.result(), http::status::unprocessable_entity);
  EXPECT_EQ(res.body().find("<script>"), std::string::npos);
  EXPECT_NE(res.body().find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(res.body().find("Enter an e-mail address"), std::string::npos);
  // The reverse case: a good address with an empty name.
  EXPECT_EQ(send(consent_post(page, "name=&email=a%40b.c&action=continue")).result(),
            http::status::unprocessable_entity);
  // The same page can still be completed after a refusal.
  EXPECT_EQ(send(consent_post(page, "name=Ada&email=ada%40example.com&action=continue")).result(),
            http::status::found);
}

// Nearly every case is a good link with one thing wrong. A repeated challenge is refused even
// though both copies are equal, so there is no question of which one counts.
TEST_P(ApiTest, StartRefusesMalformedLinks) {
  std::string good = "next=%2F&desktop=1&callback=app&challenge=" + challenge_;
  struct Case {
    const char* why;
    std::string target;
    http::status expected;
  } cases[] = {
      {"unknown provider", "/api/auth/facebook/start?" + good, http::status::not_found},
      {"no challenge", "/api/auth/google/start?next=%2F&desktop=1&callback=app",
       http::status::bad_request},
      {"short challenge", "/api/auth/google/start?desktop=1&callback=app&challenge=abc",
       http::status::bad_request},
      {"repeated challenge", "/api/auth/google/start?" + good + "&challenge=" + challenge_,
       http::status::bad_request},
      {"not desktop",
       "/api/auth/google/start?next=%2F&desktop=0&callback=app&challenge=" + challenge_,
       http::status::bad_request},
      {"other callback", "/api/auth/google/start?desktop=1&callback=web&challenge=" + challenge_,
       http::status::bad_request},
      {"broken escape", "/api/auth/google/start?" + good + "&next=%zz", http::status::bad_request},
      {"wrong method", "/api/auth/google/start?" + good, http::status::method_not_allowed},
  };
  for (const auto& c : cases) {
    // The method is chosen by the case's label, so renaming "wrong method" would turn that row
    // into an ordinary GET that succeeds.
    auto req =
        make(std::string(c.why) == "wrong method" ? http::verb::post : http::verb::get, c.target);
    EXPECT_EQ(send(req).result(), c.expected) << c.why;
  }
}

// The content type is judged as well as the body: valid JSON sent as text/plain gets 415, while
// broken or incomplete JSON with the right type gets 400.
TEST_P(ApiTest, MalformedTokenRequestsAreRefused) {
  struct Case {
    const char* why;
    std::string target;
    std::string body;
    std::string type;
    http::status expected;
  } cases[] = {
      {"not JSON", "/api/auth/handoff", "{code:", "application/json", http::status::bad_request},
      {"array", "/api/auth/handoff", "[]", "application/json", http::status::bad_request},
      {"missing verifier", "/api/auth/handoff", R"({"code":"x"})", "application/json",
       http::status::bad_request},
      {"number code", "/api/auth/handoff", R"({"code":1,"verifier":"v"})", "application/json",
       http::status::bad_request},
      {"201-byte code", "/api/auth/handoff",
       R"({"code":")" + std::string(201, 'a') + R"(","verifier":"v"})", "application/json",
       http::status::bad_request},
      {"form body", "/api/auth/handoff", "code=x&verifier=v", "application/x-www-form-urlencoded",
       http::status::unsupported_media_type},
      {"text body", "/api/auth/refresh", R"({"refreshToken":"x"})", "text/plain",
       http::status::unsupported_media_type},
      {"empty refresh token", "/api/auth/refresh", R"({"refreshToken":""})", "application/json",
       http::status::bad_request},
      {"null refresh token", "/api/auth/signout", R"({"refreshToken":null})", "application/json",
       http::status::bad_request},
      {"unknown code", "/api/auth/handoff", R"({"code":"nope","verifier":"v"})", "application/json",
       http::status::bad_request},
  };
  for (const auto& c : cases) {
    // Subtracting the array's start from the address of c gives the row's index. This needs c to
    // be a reference; the address of a copy would mean nothing here.
    auto res =
        send(make(http::verb::post, c.target, c.body, c.type),
             "10.0.0." + std::to_string(&c - cases));  // one client each, away from the rate limit
    EXPECT_EQ(res.result(), c.expected) << c.why;
    EXPECT_EQ(std::string(res[http::field::content_type]), "application/json") << c.why;
    // Clients can rely on an error member in a JSON object for every refusal in the table.
    EXPECT_TRUE(json::parse(res.body()).as_object().contains("error")) << c.why;
  }
  EXPECT_EQ(send(make(http::verb::get, "/api/auth/handoff")).result(),
            http::status::method_not_allowed);
  EXPECT_EQ(send(make(http::verb::get, "/api/nothing")).result(), http::status::not_found);
}

TEST_P(ApiTest, WrongVerifierIsRefusedAndTheRightOneStillWorks) {
  std::string code = query_value(sign_in(), "code");
  // The order matters. A wrong verifier must leave the code usable, the right one then spends it,
  // and a third try with the right one fails because a code works once.
  EXPECT_EQ(handoff(code, sha256_hex("guess")).result(), http::status::bad_request);
  EXPECT_EQ(handoff(code, verifier_).result(), http::status::ok);
  EXPECT_EQ(handoff(code, verifier_).result(), http::status::bad_request);
}

TEST_P(ApiTest, RefreshRotatesAndAnsweredRejectionIs401) {
  auto s0 = session();
  std::string r0(s0["refreshToken"].as_string());
  auto res = refresh(r0);
  ASSERT_EQ(res.result(), http::status::ok) << res.body();
  auto s1 = json::parse(res.body()).as_object();
  EXPECT_EQ(s1["user"].at("id"), s0["user"].at("id"));
  EXPECT_NE(s1["refreshToken"], s0["refreshToken"]);
  // A repeat just after the rotation is a lost reply, answered with the same session; a replay
  // once the grace has passed is not.
  auto repeat = refresh(r0);
  ASSERT_EQ(repeat.result(), http::status::ok) << repeat.body();
  // Compares the whole object, so the tokens and the expiry must be the very ones issued by the
  // first refresh, not a second rotation.
  EXPECT_EQ(json::parse(repeat.body()).as_object(), s1);
  // One millisecond past the grace, so the old token no longer counts as a lost reply.
  clock_.advance_ms(accounts_->lifetimes().refresh_grace_ms + 1);
  auto replay = refresh(r0);
  EXPECT_EQ(replay.result(), http::status::unauthorized);
  // The late replay ends the whole session: the newer access and refresh tokens stop working too,
  // though neither was misused itself.
  EXPECT_EQ(with_bearer("/api/me", std::string(s1["accessToken"].as_string())).result(),
            http::status::unauthorized);
  EXPECT_EQ(refresh(std::string(s1["refreshToken"].as_string())).result(),
            http::status::unauthorized);
}

// Only the refresh token is sent, yet the access token of the same session must die with it at
// once and not live on until it expires.
TEST_P(ApiTest, SignOutRevokes) {
  auto s = session();
  std::string access(s["accessToken"].as_string());
  auto out = send(make(http::verb::post, "/api/auth/signout",
                       json::serialize(json::object{{"refreshToken", s["refreshToken"]}})));
  EXPECT_EQ(out.result(), http::status::no_content);
  EXPECT_EQ(with_bearer("/api/me", access).result(), http::status::unauthorized);
  EXPECT_EQ(refresh(std::string(s["refreshToken"].as_string())).result(),
            http::status::unauthorized);
  // An unknown token gets the same answer.
  auto unknown = send(make(http::verb::post, "/api/auth/signout",
                           json::serialize(json::object{{"refreshToken", random_token()}})),
                      "10.1.1.1");
  EXPECT_EQ(unknown.result(), http::status::no_content);
}

// HTTP scheme names ignore case, so "bearer" passes. A refresh token is not accepted in place of
// an access token.
TEST_P(ApiTest, BearerChecks) {
  auto s = session();
  std::string access(s["accessToken"].as_string());
  auto bare = make(http::verb::get, "/api/me");
  EXPECT_EQ(send(bare).result(), http::status::unauthorized);
  EXPECT_EQ(std::string(send(bare)[http::field::www_authenticate]), "Bearer");
  struct Case {
    const char* why;
    std::string header;
    http::status expected;
  } cases[] = {{"valid", "Bearer " + access, http::status::ok},
               {"lowercase scheme", "bearer " + access, http::status::ok},
               {"other scheme", "Basic " + access, http::status::unauthorized},
               {"no token", "Bearer ", http::status::unauthorized},
               {"refresh token", "Bearer " + std::string(s["refreshToken"].as_string()),
                http::status::unauthorized},
               {"truncated", "Bearer " + access.substr(1), http::status::unauthorized},
               {"random", "Bearer " + random_token(), http::status::unauthorized}};
  for (const auto& c : cases) {
    // Health is open to callers without credentials, but a header that is present and wrong still
    // gets 401. That lets a client use it to test a token.
    for (const char* path : {"/api/me", "/api/health"}) {
      auto req = make(http::verb::get, path);
      req.set(http::field::authorization, c.header);
      EXPECT_EQ(send(req).result(), c.expected) << c.why << " " << path;
    }
  }
  // Without credentials the health check is a liveness probe.
  EXPECT_EQ(send(make(http::verb::get, "/api/health")).result(), http::status::ok);
  // Lands exactly on expiresAt, which shows that the token is already refused at that millisecond
  // and not one later.
  clock_.advance_ms(15 * 60'000);
  EXPECT_EQ(with_bearer("/api/me", access).result(), http::status::unauthorized);
}

TEST_P(ApiTest, RateLimitsAnswer429WithRetryAfterPerClient) {
  ApiOptions options;
  options.signin_per_minute = 5;
  options.token_per_minute = 5;
  // Replaces the fixture's Api, whose limits of 1000 would not be reached here. The helpers go
  // through api_, so they use the new one.
  api_ = std::make_unique<Api>(*accounts_, options);
  auto call = [&](const std::string& peer) {
    return send(make(http::verb::post, "/api/auth/refresh",
                     json::serialize(json::object{{"refreshToken", "x"}})),
                peer);
  };
  // The token is unknown, so 401 is the normal answer. Refused calls still use up the allowance.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(call("192.0.2.1").result(), http::status::unauthorized);
  auto limited = call("192.0.2.1");
  EXPECT_EQ(limited.result(), http::status::too_many_requests);
  int retry = std::stoi(std::string(limited[http::field::retry_after]));
  EXPECT_GE(retry, 1);
  // Five a minute means one every 60 / 5 = 12 seconds, so the wait for the next call cannot be
  // longer than that.
  EXPECT_LE(retry, 12);
  EXPECT_EQ(call("192.0.2.2").result(), http::status::unauthorized);  // another client
  // Waiting exactly as long as Retry-After says must be enough for one more call.
  clock_.advance_ms(retry * 1000);
  EXPECT_EQ(call("192.0.2.1").result(), http::status::unauthorized);

  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(send(make(http::verb::get, start_target()), "192.0.2.9").result(), http::status::ok);
  auto page = send(make(http::verb::get, start_target()), "192.0.2.9");
  EXPECT_EQ(page.result(), http::status::too_many_requests);
  EXPECT_TRUE(page.count(http::field::retry_after));
  // The sign-in pages and the token calls are counted apart.
  EXPECT_EQ(call("192.0.2.9").result(), http::status::unauthorized);
  // Reading the profile is not limited.
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(send(make(http::verb::get, "/api/health"), "192.0.2.1").result(), http::status::ok);
}

TEST_P(ApiTest, ForwardedForCountsOnlyBehindATrustedProxy) {
  ApiOptions options;
  options.trusted_proxies = {"10.9.9.9"};
  Api api(*accounts_, options);
  auto req = make(http::verb::get, "/api/health");
  req.set("X-Forwarded-For", "203.0.113.7, 198.51.100.4");
  // The last entry is taken because the proxy appends the address it saw; entries to its left may
  // have been written by the client.
  EXPECT_EQ(api.client_address(req, "10.9.9.9"), "198.51.100.4");
  // This peer is not in trusted_proxies, so the header is ignored and the peer's own address
  // counts.
  EXPECT_EQ(api.client_address(req, "10.0.0.1"), "10.0.0.1");
}

// Covers plain requests first, then preflights. A refused origin is recognised by the missing
// allow-origin header, since it is the browser that withholds the answer from the page.
TEST_P(ApiTest, CorsForTheApplicationOnly) {
  auto from = [&](const std::string& origin) {
    auto req = make(http::verb::get, "/api/health");
    req.set(http::field::origin, origin);
    return send(req);
  };
  auto app = from(kApp);
  EXPECT_EQ(std::string(app[http::field::access_control_allow_origin]), kApp);
  // Without being exposed, Retry-After could not be read by the application's scripts.
  EXPECT_NE(std::string(app[http::field::access_control_expose_headers]).find("Retry-After"),
            std::string::npos);
  // The answer differs by origin, so a cache must not serve one origin's copy to another.
  EXPECT_NE(std::string(app[http::field::vary]).find("Origin"), std::string::npos);
  EXPECT_EQ(app.count(http::field::access_control_allow_credentials), 0u);
  auto other = from("https://evil.example");
  EXPECT_EQ(other.count(http::field::access_control_allow_origin), 0u);

  auto preflight = [&](const std::string& origin, const std::string& method,
                       const std::string& headers) {
    auto req = make(http::verb::options, "/api/auth/refresh");
    req.set(http::field::origin, origin);
    req.set(http::field::access_control_request_method, method);
    if (!headers.empty()) req.set(http::field::access_control_request_headers, headers);
    return send(req);
  };
  auto ok = preflight(kApp, "POST", "content-type, Authorization");
  EXPECT_EQ(ok.result(), http::status::no_content);
  EXPECT_EQ(std::string(ok[http::field::access_control_allow_origin]), kApp);
  EXPECT_NE(std::string(ok[http::field::access_control_allow_methods]).find("POST"),
            std::string::npos);
  // The reply lists just the headers asked for, in the same order and in lower case:
  // "Authorization" comes back as "authorization".
  EXPECT_EQ(std::string(ok[http::field::access_control_allow_headers]),
            "content-type, authorization");
  EXPECT_TRUE(ok.count(http::field::access_control_max_age));
  auto put = preflight(kApp, "PUT", "if-match, content-type");
  EXPECT_EQ(put.result(), http::status::no_content);

  struct Case {
    const char* why;
    std::string origin, method, headers;
  } refused[] = {{"other origin", "https://evil.example", "POST", "content-type"},
                 {"null origin", "null", "POST", ""},
                 {"odd header", kApp, "POST", "x-custom"},
                 {"odd method", kApp, "PATCH", ""}};
  for (const auto& c : refused) {
    auto res = preflight(c.origin, c.method, c.headers);
    EXPECT_EQ(res.result(), http::status::forbidden) << c.why;
    EXPECT_EQ(res.count(http::field::access_control_allow_origin), 0u) << c.why;
  }
  // An API answer to the application carries its origin even when it is an error.
  auto req = make(http::verb::post, "/api/auth/refresh",
                  json::serialize(json::object{{"refreshToken", "x"}}));
  // Without the allow-origin header the browser would hide the 401, and the application could not
  // tell a rejected token from a network failure.
  req.set(http::field::origin, kApp);
  auto denied = send(req, "10.2.2.2");
  EXPECT_EQ(denied.result(), http::status::unauthorized);
  EXPECT_EQ(std::string(denied[http::field::access_control_allow_origin]), kApp);
}

TEST_P(ApiTest, StorageFailureIsA503NotASuccess) {
  // Declared before the Api because its on_error callback writes here by reference.
  std::vector<std::string> errors;
  ApiOptions options;
  options.on_error = [&](const std::string& m) { errors.push_back(m); };
  Api api(*accounts_, options);
  // Must run before the table is dropped, since signing in needs it. It goes through the fixture's
  // api_, but both Api objects share accounts_, so the token is known to the local one.
  auto s = session();
  store_->database().transact([](SqlSession& q) { q.exec("DROP TABLE access_tokens"); });
  auto req = make(http::verb::get, "/api/me");
  req.set(http::field::authorization, "Bearer " + std::string(s["accessToken"].as_string()));
  auto res = api.handle(req, "127.0.0.1");
  EXPECT_EQ(res.result(), http::status::service_unavailable);
  EXPECT_TRUE(res.count(http::field::retry_after));
  EXPECT_EQ(res.body().find("access_tokens"), std::string::npos);  // no internals to the caller
  // The detail goes to on_error exactly once, while the caller sees just a 503 with Retry-After. A
  // 401 here would wrongly tell the client that its token is bad.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("access_tokens"), std::string::npos);
}

// Codes and state values travel in these queries, so the part from the question mark on is dropped
// before a path is logged. No store is needed, hence a plain TEST.
TEST(ApiPaths, LogsNoQueryOnSignInPaths) {
  EXPECT_EQ(Api::loggable_path("/api/auth/google/callback?code=secret&state=s"),
            "/api/auth/google/callback");
  EXPECT_EQ(Api::loggable_path("/api/auth/github/start?challenge=c"), "/api/auth/github/start");
  EXPECT_EQ(Api::loggable_path("/api/me"), "/api/me");
}

// "+", "/" and "=" become %2B, %2F and %3D. A bare plus would be read back as a space and spoil
// the code.
TEST(ApiLinks, CallbackLinksAreFormEncoded) {
  EXPECT_EQ(callback_link("abc", "a+b/c="),
            "com.quillmote.desktop:/auth/callback?state=abc&code=a%2Bb%2Fc%3D");
  EXPECT_EQ(callback_error_link("abc", "access_denied"),
            "com.quillmote.desktop:/auth/callback?state=abc&error=access_denied");
}

// Without this the TEST_P cases would have no parameters to run with. backend_name supplies the
// suffix that tells the two runs apart in the output.
INSTANTIATE_TEST_SUITE_P(Backends, ApiTest, ::testing::Values(Backend::sqlite, Backend::postgres),
                         backend_name);

}  // namespace
}  // namespace qm::account::testing
