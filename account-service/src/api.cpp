/*
 * Takes a request through one path: handle works out the client, route picks a handler by path and
 * method, and handle then adds the shared headers, CORS and the body length. An exception thrown
 * while routing becomes a 503 there, so handlers need not catch storage failures themselves.
 * Sign-in, token and project calls have separate rate limiters, which share the clock of the
 * accounts object.
 */
#include "api.h"

#include <algorithm>
#include <boost/beast/http/field.hpp>

#include "replies.h"
#include "request_readers.h"
#include "updates.h"

namespace qm::account {
namespace http = boost::beast::http;
namespace json = boost::json;

namespace {
constexpr std::size_t kMaxFormBody = 8 * 1024;

// The match is exact, so "GitHub" is unknown and its path ends in the 404 of route.
bool known_provider(const std::string& provider) {
  return provider == "google" || provider == "github";
}
}  // namespace

// Members initialise in declaration order, so options_ is filled before the limiters read it; the
// parameter itself has been moved from by then.
Api::Api(Accounts& accounts, ApiOptions options, std::shared_ptr<HttpsFetcher> fetcher)
    : accounts_(accounts),
      options_(std::move(options)),
      fetcher_(fetcher ? std::move(fetcher) : std::make_shared<BeastFetcher>()),
      signin_limiter_(accounts.clock(), options_.signin_per_minute),
      token_limiter_(accounts.clock(), options_.token_per_minute),
      project_limiter_(accounts.clock(), options_.projects_per_minute),
      projects_(accounts.store().database()) {}

std::size_t Api::body_limit(std::string_view target) const {
  // Without a query, find gives npos and substr keeps the whole target.
  std::string_view path = target.substr(0, target.find('?'));
  // "/consent" is 8 characters long, so the path must have something before it. This test comes
  // first and wins over the project prefix below.
  if (path.size() > 8 && path.substr(path.size() - 8) == "/consent") return kMaxFormBody;
  if (path.rfind("/api/projects/", 0) == 0) return kMaxProjectBody;
  return kMaxJsonBody;
}

std::string Api::loggable_path(std::string_view target) {
  std::string_view path = target.substr(0, target.find('?'));
  if (path.rfind("/api/auth/", 0) == 0) return std::string(path);
  return std::string(target);
}

std::string Api::client_address(const Request& req, const std::string& peer) const {
  // The header is believed only from a listed proxy; otherwise a client could choose the address
  // its rate limit counts against.
  if (std::find(options_.trusted_proxies.begin(), options_.trusted_proxies.end(), peer) ==
      options_.trusted_proxies.end())
    return peer;
  auto it = req.find("X-Forwarded-For");
  if (it == req.end()) return peer;
  // The proxy appends the address it saw last; anything before it came from the client.
  std::string_view all = it->value();
  // A header of "a, b" yields "b", and one ending in a comma falls back to the peer.
  auto comma = all.rfind(',');
  std::string last = trim(comma == std::string_view::npos ? all : all.substr(comma + 1));
  return last.empty() ? peer : last;
}

std::optional<Response> Api::limited(RateLimiter& limiter, const std::string& client, bool html,
                                     const Request& req) {
  // An empty result means the request may go on. Otherwise the value is the wait sent as
  // Retry-After, which HTTP reads as seconds.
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
    // Address lookup sits inside the try as well, so a failure there also gets a proper reply.
    res = route(req, client_address(req, peer_address));
  } catch (const std::exception& e) {
    // Details stay in the server's log; the caller learns only that it may retry.
    if (options_.on_error) options_.on_error(e.what());
    res = json_error(req, http::status::service_unavailable, "unavailable",
                     "The service could not complete the request. Try again.");
    res.set(http::field::retry_after, "5");
  }
  common_headers(res);
  // preflight sets its own CORS headers, and add_cors would replace its longer Vary list with
  // "Origin" alone.
  if (req.method() != http::verb::options) add_cors(req, res);
  res.keep_alive(req.keep_alive());
  if (req.method() == http::verb::head) {
    // A HEAD reply announces the length GET would have sent: a 120-byte body is dropped but
    // Content-Length stays 120. The size must be read before the clear, and prepare_payload would
    // announce 0.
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
  // HEAD is routed as GET, so handlers build the full body and handle removes it.
  bool get = method == http::verb::get || method == http::verb::head;
  bool post = method == http::verb::post;

  // Answered before any path is looked at, so a preflight for an unknown path is treated like the
  // others.
  if (method == http::verb::options) return preflight(req);

  auto wrong_method = [&](std::string_view allow) { return method_not_allowed(req, allow); };

  if (path == "/api/health") return get ? health(req) : wrong_method("GET");
  if (path == "/api/me") return get ? me(req) : wrong_method("GET");
  if (path == "/api/auth/handoff") return post ? handoff(req, client) : wrong_method("POST");
  if (path == "/api/auth/refresh") return post ? refresh(req, client) : wrong_method("POST");
  if (path == "/api/auth/signout") return post ? sign_out(req, client) : wrong_method("POST");

  // "/api/auth/{provider}/{step}"
  constexpr std::string_view kAuth = "/api/auth/";
  // "/api/auth/github/start" leaves "github/start", split into provider "github" and step "start".
  // An unknown provider or step falls through to the 404 at the end.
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
  // The slash in the prefix keeps "/api/projectsx" out. No method is checked here; projects
  // receives the whole request.
  if (path == "/api/projects" || path.rfind("/api/projects/", 0) == 0) return projects(req, path);
  if (path == "/api/desktop-updates/latest.json")
    return get ? latest_update(req) : wrong_method("GET");
  // The name passed on is a view into the request's target, so it is valid only while the request
  // lives.
  if (path.rfind(kPackagesPath, 0) == 0)
    return get ? update_package(req, path.substr(kPackagesPath.size())) : wrong_method("GET");
  return json_error(req, http::status::not_found, "not_found", "There is nothing here.");
}

}  // namespace qm::account
