#include "api.h"

#include <algorithm>
#include <boost/beast/http/field.hpp>
#include <boost/json.hpp>
#include <boost/url.hpp>
#include <cctype>

#include "crypto.h"
#include "pages.h"

namespace qm::account {
namespace http = boost::beast::http;
namespace json = boost::json;
namespace urls = boost::urls;

namespace {

constexpr std::string_view kLocalCookie = "__Host-qm-signin";
constexpr std::string_view kProviderCookie = "__Host-qm-provider";
constexpr std::size_t kMaxFormBody = 8 * 1024;
constexpr std::string_view kAllowedMethods = "GET, POST, PUT, DELETE, OPTIONS";
const std::vector<std::string> kAllowedRequestHeaders = {"authorization", "content-type",
                                                         "if-match"};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trim(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

void common_headers(Response& res) {
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  if (res.find("Referrer-Policy") == res.end()) res.set("Referrer-Policy", "no-referrer");
  res.set("Strict-Transport-Security", "max-age=31536000");
}

Response json_response(const Request& req, http::status status, const json::value& body) {
  Response res{status, req.version()};
  res.set(http::field::content_type, "application/json");
  res.body() = json::serialize(body);
  return res;
}

Response json_error(const Request& req, http::status status, std::string_view code,
                    std::string_view message) {
  return json_response(req, status, json::object{{"error", code}, {"message", message}});
}

Response no_content(const Request& req) {
  Response res{http::status::no_content, req.version()};
  return res;
}

// Pages get a fresh nonce for their one style element; nothing else may run or load.
Response html_response(const Request& req, http::status status, const std::string& html,
                       const std::string& nonce) {
  Response res{status, req.version()};
  res.set(http::field::content_type, "text/html; charset=utf-8");
  res.set("Content-Security-Policy",
          "default-src 'none'; style-src 'nonce-" + nonce +
              "'; form-action 'self' com.quillmote.desktop:; frame-ancestors 'none'; "
              "base-uri 'none'");
  res.set("X-Frame-Options", "DENY");
  // Under no-referrer a browser sends "Origin: null" with the form post, and the consent check
  // needs the real origin; same-origin still tells other sites nothing.
  res.set("Referrer-Policy", "same-origin");
  res.body() = html;
  return res;
}

Response message_page(const Request& req, http::status status, std::string_view title,
                      std::string_view message) {
  std::string nonce = random_token();
  return html_response(req, status, message_page_html(title, message, nonce), nonce);
}

Response redirect_to_app(const Request& req, const std::string& link) {
  std::string nonce = random_token();
  auto res = html_response(req, http::status::found, return_page_html(link, nonce), nonce);
  res.set(http::field::location, link);
  return res;
}

using Params = std::multimap<std::string, std::string, std::less<>>;

// Form decoding: '+' is a space, %XX a byte; a malformed escape makes the whole text unreadable.
std::optional<std::string> form_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Query or form text into its decoded pairs; none when it is not well formed.
std::optional<Params> parse_pairs(std::string_view text) {
  Params out;
  while (!text.empty()) {
    auto amp = text.find('&');
    std::string_view part = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (part.empty()) continue;
    auto eq = part.find('=');
    auto key = form_decode(part.substr(0, eq));
    auto value =
        form_decode(eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1));
    if (!key || !value) return std::nullopt;
    out.emplace(std::move(*key), std::move(*value));
  }
  return out;
}

// A key given more than once counts as absent.
std::string single(const Params& p, const std::string& key) {
  if (p.count(key) != 1) return {};
  return p.find(key)->second;
}

std::string cookie(const Request& req, std::string_view name) {
  auto [first, last] = req.equal_range(http::field::cookie);
  for (auto it = first; it != last; ++it) {
    std::string_view all = it->value();
    while (!all.empty()) {
      auto semi = all.find(';');
      std::string_view part = all.substr(0, semi);
      all = semi == std::string_view::npos ? std::string_view{} : all.substr(semi + 1);
      while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
      auto eq = part.find('=');
      if (eq != std::string_view::npos && part.substr(0, eq) == name) {
        std::string value(part.substr(eq + 1));
        // Only values this service could have set are taken back.
        if (value.size() == 43 && std::all_of(value.begin(), value.end(), [](unsigned char c) {
              return std::isalnum(c) || c == '-' || c == '_';
            }))
          return value;
      }
    }
  }
  return {};
}

std::string set_cookie(std::string_view name, const std::string& value, std::string_view same_site,
                       std::int64_t max_age_s) {
  return std::string(name) + "=" + value +
         "; Path=/; Secure; HttpOnly; SameSite=" + std::string(same_site) +
         "; Max-Age=" + std::to_string(max_age_s);
}

std::string bearer(const Request& req) {
  auto it = req.find(http::field::authorization);
  if (it == req.end()) return {};
  std::string_view v = it->value();
  if (v.size() < 8 || lower(v.substr(0, 7)) != "bearer ") return {};
  v.remove_prefix(7);
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  if (v.empty() || v.size() > 512) return {};
  return std::string(v);
}

bool is_json(const Request& req) {
  auto it = req.find(http::field::content_type);
  if (it == req.end()) return false;
  std::string type = lower(trim(std::string_view(it->value()).substr(0, it->value().find(';'))));
  return type == "application/json";
}

bool is_form(const Request& req) {
  auto it = req.find(http::field::content_type);
  if (it == req.end()) return false;
  std::string type = lower(trim(std::string_view(it->value()).substr(0, it->value().find(';'))));
  return type == "application/x-www-form-urlencoded";
}

// The JSON object of a request body whose members named in `fields` are all texts of at most
// `max_len` bytes; none otherwise.
std::optional<std::map<std::string, std::string>> json_fields(
    const Request& req, const std::vector<std::string>& fields, std::size_t max_len) {
  boost::system::error_code ec;
  json::value value = json::parse(req.body(), ec);
  if (ec || !value.is_object()) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const auto& f : fields) {
    auto* member = value.as_object().if_contains(f);
    if (!member || !member->is_string()) return std::nullopt;
    const auto& s = member->as_string();
    if (s.empty() || s.size() > max_len) return std::nullopt;
    out[f] = std::string(s);
  }
  return out;
}

json::object user_json(const User& u) {
  return json::object{{"id", u.id}, {"name", u.name}, {"email", u.email}, {"provider", u.provider}};
}

json::object session_json(const Session& s) {
  return json::object{{"accessToken", s.access_token},
                      {"refreshToken", s.refresh_token},
                      {"expiresAt", s.expires_at},
                      {"user", user_json(s.user)}};
}

std::string provider_label(const std::string& provider) {
  return provider == "github" ? "GitHub" : "Google";
}

bool known_provider(const std::string& provider) {
  return provider == "google" || provider == "github";
}

// Why a name or e-mail address cannot be used; empty when they can.
std::string identity_problem(const std::string& name, const std::string& email) {
  auto has_control = [](const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
  };
  if (name.empty()) return "Enter your name.";
  if (name.size() > 100 || has_control(name)) return "Enter a name of at most 100 characters.";
  auto at = email.find('@');
  bool shaped = at != std::string::npos && at > 0 && at + 1 < email.size() &&
                email.find('@', at + 1) == std::string::npos &&
                email.find(' ') == std::string::npos && email.size() <= 254 && !has_control(email);
  if (!shaped) return "Enter an e-mail address such as name@example.com.";
  return {};
}

}  // namespace

std::string callback_link(const std::string& challenge, const std::string& code) {
  return "com.quillmote.desktop:/auth/callback?" +
         form_encode({{"state", challenge}, {"code", code}});
}

std::string callback_error_link(const std::string& challenge, const std::string& error) {
  return "com.quillmote.desktop:/auth/callback?" +
         form_encode({{"state", challenge}, {"error", error}});
}

Api::Api(Accounts& accounts, ApiOptions options, std::shared_ptr<HttpsFetcher> fetcher)
    : accounts_(accounts),
      options_(std::move(options)),
      fetcher_(fetcher ? std::move(fetcher) : std::make_shared<BeastFetcher>()),
      signin_limiter_(accounts.clock(), options_.signin_per_minute),
      token_limiter_(accounts.clock(), options_.token_per_minute) {}

std::size_t Api::body_limit(std::string_view target) const {
  std::string_view path = target.substr(0, target.find('?'));
  if (path.size() > 8 && path.substr(path.size() - 8) == "/consent") return kMaxFormBody;
  return kMaxJsonBody;
}

std::string Api::loggable_path(std::string_view target) {
  std::string_view path = target.substr(0, target.find('?'));
  if (path.rfind("/api/auth/", 0) == 0) return std::string(path);
  return std::string(target);
}

std::string Api::client_address(const Request& req, const std::string& peer) const {
  if (std::find(options_.trusted_proxies.begin(), options_.trusted_proxies.end(), peer) ==
      options_.trusted_proxies.end())
    return peer;
  auto it = req.find("X-Forwarded-For");
  if (it == req.end()) return peer;
  // The proxy appends the address it saw last; anything before it came from the client.
  std::string_view all = it->value();
  auto comma = all.rfind(',');
  std::string last = trim(comma == std::string_view::npos ? all : all.substr(comma + 1));
  return last.empty() ? peer : last;
}

bool Api::origin_allowed(std::string_view origin) const {
  return std::find(options_.allowed_origins.begin(), options_.allowed_origins.end(), origin) !=
         options_.allowed_origins.end();
}

void Api::add_cors(const Request& req, Response& res) const {
  auto it = req.find(http::field::origin);
  res.set(http::field::vary, "Origin");
  if (it == req.end() || !origin_allowed(it->value())) return;
  res.set(http::field::access_control_allow_origin, it->value());
  res.set(http::field::access_control_expose_headers, "Retry-After");
}

Response Api::preflight(const Request& req) {
  auto origin = req.find(http::field::origin);
  auto method = req.find(http::field::access_control_request_method);
  if (origin == req.end() || method == req.end())
    return json_error(req, http::status::method_not_allowed, "method_not_allowed",
                      "OPTIONS is only answered as a cross-origin preflight.");
  Response refused{http::status::forbidden, req.version()};
  refused.set(http::field::vary, "Origin");
  if (!origin_allowed(origin->value())) return refused;
  std::string m(method->value());
  if (m != "GET" && m != "POST" && m != "PUT" && m != "DELETE") return refused;
  std::string allowed_headers;
  if (auto h = req.find(http::field::access_control_request_headers); h != req.end()) {
    std::string_view list = h->value();
    while (!list.empty()) {
      auto comma = list.find(',');
      std::string name = lower(trim(list.substr(0, comma)));
      list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
      if (name.empty()) continue;
      if (std::find(kAllowedRequestHeaders.begin(), kAllowedRequestHeaders.end(), name) ==
          kAllowedRequestHeaders.end())
        return refused;
      if (!allowed_headers.empty()) allowed_headers += ", ";
      allowed_headers += name;
    }
  }
  Response res{http::status::no_content, req.version()};
  res.set(http::field::access_control_allow_origin, origin->value());
  res.set(http::field::access_control_allow_methods, kAllowedMethods);
  if (!allowed_headers.empty()) res.set(http::field::access_control_allow_headers, allowed_headers);
  res.set(http::field::access_control_max_age, "600");
  res.set(http::field::vary,
          "Origin, Access-Control-Request-Method, Access-Control-Request-Headers");
  return res;
}

std::optional<Response> Api::limited(RateLimiter& limiter, const std::string& client, bool html,
                                     const Request& req) {
  auto wait = limiter.take(client);
  if (!wait) return std::nullopt;
  Response res = html ? message_page(req, http::status::too_many_requests, "Too many attempts",
                                     "Too many sign-in attempts from this address. Wait a moment "
                                     "and start again from QuillMote.")
                      : json_error(req, http::status::too_many_requests, "rate_limited",
                                   "Too many requests. Try again later.");
  res.set(http::field::retry_after, std::to_string(*wait));
  return res;
}

Response Api::handle(const Request& req, const std::string& peer_address) {
  Response res;
  try {
    res = route(req, client_address(req, peer_address));
  } catch (const std::exception& e) {
    // Details stay in the server's log; the caller learns only that it may retry.
    if (options_.on_error) options_.on_error(e.what());
    res = json_error(req, http::status::service_unavailable, "unavailable",
                     "The service could not complete the request. Try again.");
    res.set(http::field::retry_after, "5");
  }
  common_headers(res);
  if (req.method() != http::verb::options) add_cors(req, res);
  res.keep_alive(req.keep_alive());
  if (req.method() == http::verb::head) {
    auto size = res.body().size();
    res.body().clear();
    res.content_length(size);
  } else {
    res.prepare_payload();
  }
  return res;
}

Response Api::route(const Request& req, const std::string& client) {
  std::string_view target = req.target();
  std::string_view path = target.substr(0, target.find('?'));
  auto method = req.method();
  bool get = method == http::verb::get || method == http::verb::head;
  bool post = method == http::verb::post;

  if (method == http::verb::options) return preflight(req);

  auto wrong_method = [&](std::string_view allow) {
    auto res = json_error(req, http::status::method_not_allowed, "method_not_allowed",
                          "This method is not allowed here.");
    res.set(http::field::allow, allow);
    return res;
  };

  if (path == "/api/health") return get ? health(req) : wrong_method("GET");
  if (path == "/api/me") return get ? me(req) : wrong_method("GET");
  if (path == "/api/auth/handoff") return post ? handoff(req, client) : wrong_method("POST");
  if (path == "/api/auth/refresh") return post ? refresh(req, client) : wrong_method("POST");
  if (path == "/api/auth/signout") return post ? sign_out(req, client) : wrong_method("POST");

  // "/api/auth/{provider}/{step}"
  constexpr std::string_view kAuth = "/api/auth/";
  if (path.rfind(kAuth, 0) == 0) {
    std::string_view rest = path.substr(kAuth.size());
    auto slash = rest.find('/');
    if (slash != std::string_view::npos) {
      std::string provider(rest.substr(0, slash));
      std::string_view step = rest.substr(slash + 1);
      if (known_provider(provider)) {
        if (step == "start") return get ? start(req, provider, client) : wrong_method("GET");
        if (step == "consent") return post ? consent(req, provider, client) : wrong_method("POST");
        if (step == "callback")
          return get ? provider_callback(req, provider, client) : wrong_method("GET");
      }
    }
  }
  // Cloud projects ("/api/projects") and the update manifest ("/api/desktop-updates/") are
  // routed here as they arrive.
  return json_error(req, http::status::not_found, "not_found", "There is nothing here.");
}

Response Api::start(const Request& req, const std::string& provider, const std::string& client) {
  if (auto refused = limited(signin_limiter_, client, true, req)) return *refused;
  std::string_view target = req.target();
  auto q = target.find('?');
  auto params =
      parse_pairs(q == std::string_view::npos ? std::string_view{} : target.substr(q + 1));
  std::string challenge = params ? single(*params, "challenge") : "";
  if (!params || single(*params, "desktop") != "1" || single(*params, "callback") != "app" ||
      !is_challenge(challenge))
    return message_page(req, http::status::bad_request, "This sign-in link is not valid",
                        "Start the sign-in again from QuillMote.");
  std::string next = single(*params, "next");
  const std::int64_t max_age = accounts_.lifetimes().auth_request_ms / 1000;

  if (auto oauth = options_.oauth.find(provider); oauth != options_.oauth.end()) {
    std::string pkce = random_token();
    auto started = accounts_.begin(provider, challenge, next, cookie(req, kProviderCookie), pkce);
    std::string redirect_uri = options_.public_origin + "/api/auth/" + provider + "/callback";
    Response res{http::status::found, req.version()};
    res.set(http::field::location,
            authorization_url(oauth->second, redirect_uri, started.request_id + "." + started.csrf,
                              pkce));
    // Lax, not Strict: the provider sends the browser back with a cross-site navigation.
    res.set(http::field::set_cookie, set_cookie(kProviderCookie, started.browser, "Lax", max_age));
    return res;
  }

  if (!options_.local_accounts)
    return message_page(req, http::status::not_found,
                        "Sign-in with " + provider_label(provider) + " is not configured",
                        "This service offers no sign-in with " + provider_label(provider) +
                            ". Choose another way to sign in from QuillMote.");
  auto started = accounts_.begin(provider, challenge, next, cookie(req, kLocalCookie));
  ConsentPage page;
  page.provider_label = provider_label(provider);
  page.request_id = started.request_id;
  page.csrf = started.csrf;
  page.nonce = random_token();
  auto res = html_response(req, http::status::ok, consent_page_html(page), page.nonce);
  res.set(http::field::set_cookie, set_cookie(kLocalCookie, started.browser, "Strict", max_age));
  return res;
}

Response Api::consent(const Request& req, const std::string& provider, const std::string& client) {
  if (auto refused = limited(signin_limiter_, client, true, req)) return *refused;
  if (options_.oauth.count(provider) || !options_.local_accounts)
    return json_error(req, http::status::not_found, "not_found", "There is nothing here.");
  // A cross-site form post carries another site's Origin (or, from some browsers, none but a
  // Sec-Fetch-Site that says so); only posts from this service's own page are taken.
  std::string host = req.count(http::field::host) ? std::string(req[http::field::host]) : "";
  auto origin = req.find(http::field::origin);
  bool same_origin = false;
  if (origin != req.end()) {
    same_origin = origin->value() == "https://" + host || origin->value() == options_.public_origin;
  } else if (auto site = req.find("Sec-Fetch-Site"); site != req.end()) {
    same_origin = site->value() == "same-origin";
  }
  if (!same_origin)
    return message_page(req, http::status::forbidden, "Sign-in refused",
                        "This form can only be sent from the sign-in page itself.");
  auto form = is_form(req) ? parse_pairs(req.body()) : std::nullopt;
  if (!form)
    return message_page(req, http::status::bad_request, "Sign-in refused",
                        "The form could not be read. Start the sign-in again from QuillMote.");
  std::string request_id = single(*form, "request");
  std::string csrf = single(*form, "csrf");
  std::string browser = cookie(req, kLocalCookie);
  std::string action = single(*form, "action");
  auto expired = [&] {
    return message_page(req, http::status::bad_request, "This sign-in page has expired",
                        "Start the sign-in again from QuillMote.");
  };

  if (action == "cancel") {
    auto request = accounts_.finish(request_id, csrf, browser);
    if (!request || request->provider != provider) return expired();
    return redirect_to_app(req, callback_error_link(request->challenge, "access_denied"));
  }
  if (action != "continue") return expired();
  auto open = accounts_.find(request_id, csrf, browser);
  if (!open || open->provider != provider) return expired();
  std::string name = trim(single(*form, "name"));
  std::string email = trim(single(*form, "email"));
  if (auto problem = identity_problem(name, email); !problem.empty()) {
    ConsentPage page;
    page.provider_label = provider_label(provider);
    page.request_id = request_id;
    page.csrf = csrf;
    page.name = name;
    page.email = email;
    page.error = problem;
    page.nonce = random_token();
    return html_response(req, http::status::unprocessable_entity, consent_page_html(page),
                         page.nonce);
  }
  auto request = accounts_.finish(request_id, csrf, browser);
  if (!request) return expired();
  User user =
      accounts_.store().upsert_user("local", lower(email), name, email, accounts_.clock().now_ms());
  std::string code = accounts_.issue_handoff(request->challenge, user);
  return redirect_to_app(req, callback_link(request->challenge, code));
}

Response Api::provider_callback(const Request& req, const std::string& provider,
                                const std::string& client) {
  if (auto refused = limited(signin_limiter_, client, true, req)) return *refused;
  auto oauth = options_.oauth.find(provider);
  if (oauth == options_.oauth.end())
    return json_error(req, http::status::not_found, "not_found", "There is nothing here.");
  std::string_view target = req.target();
  auto q = target.find('?');
  auto params =
      parse_pairs(q == std::string_view::npos ? std::string_view{} : target.substr(q + 1));
  std::string state = params ? single(*params, "state") : "";
  auto dot = state.find('.');
  std::optional<AuthRequest> request;
  if (dot != std::string::npos)
    request =
        accounts_.finish(state.substr(0, dot), state.substr(dot + 1), cookie(req, kProviderCookie));
  if (!request || request->provider != provider || !request->pkce_verifier)
    return message_page(req, http::status::bad_request, "This sign-in has expired",
                        "Start the sign-in again from QuillMote.");
  std::string error = single(*params, "error");
  if (!error.empty())
    return redirect_to_app(
        req, callback_error_link(request->challenge,
                                 error == "access_denied" ? "access_denied" : "server_error"));
  std::string code = single(*params, "code");
  if (code.empty())
    return redirect_to_app(req, callback_error_link(request->challenge, "server_error"));
  std::string redirect_uri = options_.public_origin + "/api/auth/" + provider + "/callback";
  auto outcome = complete_provider_sign_in(provider, oauth->second, *fetcher_, code, redirect_uri,
                                           *request->pkce_verifier);
  if (auto* failed = std::get_if<ProviderFailure>(&outcome))
    return redirect_to_app(req, callback_error_link(request->challenge, failed->error));
  const auto& id = std::get<ProviderIdentity>(outcome);
  User user = accounts_.store().upsert_user(provider, id.subject, id.name, id.email,
                                            accounts_.clock().now_ms());
  return redirect_to_app(
      req, callback_link(request->challenge, accounts_.issue_handoff(request->challenge, user)));
}

std::variant<Response, Api::TokenFields> Api::token_fields(const Request& req,
                                                           const std::string& client,
                                                           const std::vector<std::string>& names,
                                                           std::size_t max_len, const char* shape) {
  if (auto refused = limited(token_limiter_, client, false, req)) return std::move(*refused);
  if (!is_json(req))
    return json_error(req, http::status::unsupported_media_type, "unsupported_media_type",
                      "Send the body as application/json.");
  auto fields = json_fields(req, names, max_len);
  if (!fields) return json_error(req, http::status::bad_request, "invalid_request", shape);
  return std::move(*fields);
}

Response Api::handoff(const Request& req, const std::string& client) {
  constexpr const char* kShape = "The body must be a JSON object with the texts code and verifier.";
  auto body = token_fields(req, client, {"code", "verifier"}, 256, kShape);
  if (auto* refused = std::get_if<Response>(&body)) return std::move(*refused);
  auto& fields = std::get<TokenFields>(body);
  if (fields["code"].size() > 200)
    return json_error(req, http::status::bad_request, "invalid_request", kShape);
  auto session = accounts_.exchange(fields["code"], fields["verifier"]);
  if (!session)
    return json_error(req, http::status::bad_request, "invalid_grant",
                      "The sign-in code is not valid, was already used or has expired.");
  return json_response(req, http::status::ok, session_json(*session));
}

constexpr const char* kRefreshTokenShape =
    "The body must be a JSON object with the text refreshToken.";

Response Api::refresh(const Request& req, const std::string& client) {
  auto body = token_fields(req, client, {"refreshToken"}, 512, kRefreshTokenShape);
  if (auto* refused = std::get_if<Response>(&body)) return std::move(*refused);
  auto session = accounts_.refresh(std::get<TokenFields>(body)["refreshToken"]);
  if (!session)
    return json_error(req, http::status::unauthorized, "invalid_token",
                      "The session has ended. Sign in again.");
  return json_response(req, http::status::ok, session_json(*session));
}

Response Api::sign_out(const Request& req, const std::string& client) {
  auto body = token_fields(req, client, {"refreshToken"}, 512, kRefreshTokenShape);
  if (auto* refused = std::get_if<Response>(&body)) return std::move(*refused);
  // The same answer whether or not the token was live, so it cannot be used to probe tokens.
  accounts_.sign_out(std::get<TokenFields>(body)["refreshToken"]);
  return no_content(req);
}

Response Api::health(const Request& req) {
  // Without credentials this is a liveness probe; with a bearer token it also checks it.
  if (req.find(http::field::authorization) == req.end())
    return json_response(req, http::status::ok, json::object{{"status", "ok"}});
  auto user = accounts_.authenticate(bearer(req));
  if (!user) {
    auto res = json_error(req, http::status::unauthorized, "unauthorized", "Sign in again.");
    res.set(http::field::www_authenticate, "Bearer");
    return res;
  }
  return json_response(req, http::status::ok, json::object{{"status", "ok"}, {"userId", user->id}});
}

Response Api::me(const Request& req) {
  auto user = accounts_.authenticate(bearer(req));
  if (!user) {
    auto res = json_error(req, http::status::unauthorized, "unauthorized", "Sign in again.");
    res.set(http::field::www_authenticate, "Bearer");
    return res;
  }
  return json_response(req, http::status::ok, json::object{{"user", user_json(*user)}});
}

}  // namespace qm::account
