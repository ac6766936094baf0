#pragma once
// The service's HTTP interface as a function from request to response, so tests can drive it
// without sockets. The server adds TLS, connections, limits on the wire and the access log.
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "accounts.h"
#include "project_store.h"
#include "providers.h"
#include "rate_limiter.h"

namespace qm::account {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;

struct ApiOptions {
  // Page origins allowed to call the API from a browser (the desktop application's page).
  std::vector<std::string> allowed_origins{"app://localhost"};
  // The origin browsers reach the service at; the providers return there.
  std::string public_origin = "https://127.0.0.1:8787";
  int signin_per_minute = 30;     // per client, on the sign-in pages
  int token_per_minute = 60;      // per client, on the hand-off, refresh and sign-out calls
  int projects_per_minute = 120;  // per signed-in user, on the cloud project calls
  // Providers with client settings use their own sign-in; the others get the local page when
  // `local_accounts` is on, and otherwise answer that they are not configured. Local accounts
  // check nothing, so they are for a service that only this machine can reach.
  std::map<std::string, OAuthClient> oauth;
  bool local_accounts = true;
  // Peers whose X-Forwarded-For names the real client (a reverse proxy in front).
  std::vector<std::string> trusted_proxies;
  // Told why a request failed inside the service (storage down, a bug); the message never
  // holds request data.
  std::function<void(const std::string& message)> on_error;
  // Where published desktop updates are kept (see updates.h); none: nothing is published.
  std::optional<std::filesystem::path> updates_dir;
};

// The largest JSON body the API reads; larger requests are answered 413 before being read.
constexpr std::size_t kMaxJsonBody = 16 * 1024;
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
// A cloud project save: the application refuses snapshots over 2,000,000 bytes itself, and this
// leaves room for what a client adds around them.
constexpr std::size_t kMaxProjectBody = 2 * 1024 * 1024;

// The deep link that returns a sign-in to the application.
std::string callback_link(const std::string& challenge, const std::string& code);
std::string callback_error_link(const std::string& challenge, const std::string& error);

class Api {
 public:
  Api(Accounts& accounts, ApiOptions options, std::shared_ptr<HttpsFetcher> fetcher = nullptr);

  Response handle(const Request& request, const std::string& peer_address);

  // The body limit for a request to this target, known once its header is read.
  std::size_t body_limit(std::string_view target) const;
  // What the access log shows of a target: no query for the sign-in and token paths, where it
  // can carry codes.
  static std::string loggable_path(std::string_view target);
  // The client a rate limit counts against.
  std::string client_address(const Request& request, const std::string& peer_address) const;

  const ApiOptions& options() const { return options_; }
  // Set before serving starts, once the listening port is known.
  void set_public_origin(std::string origin) { options_.public_origin = std::move(origin); }

 private:
  Response route(const Request& request, const std::string& client);
  Response start(const Request& req, const std::string& provider, const std::string& client);
  Response consent(const Request& req, const std::string& provider, const std::string& client);
  Response provider_callback(const Request& req, const std::string& provider,
                             const std::string& client);
  Response handoff(const Request& req, const std::string& client);
  Response latest_update(const Request& req);
  Response update_package(const Request& req, std::string_view name);
  Response refresh(const Request& req, const std::string& client);
  Response sign_out(const Request& req, const std::string& client);
  Response health(const Request& req);
  Response me(const Request& req);
  // "/api/projects" and "/api/projects/{id}", for the signed-in user only.
  Response projects(const Request& req, std::string_view path);
  Response list_projects(const Request& req, const User& user);
  Response load_project(const Request& req, const User& user, const std::string& id);
  Response save_project(const Request& req, const User& user, const std::string& id);
  Response remove_project(const Request& req, const User& user, const std::string& id);
  Response preflight(const Request& req);
  void add_cors(const Request& req, Response& res) const;
  bool origin_allowed(std::string_view origin) const;
  std::optional<Response> limited(RateLimiter& limiter, const std::string& client, bool html,
                                  const Request& req);
  // The front of every token endpoint: its rate limit, a JSON body and the named text fields
  // (each at most `max_len` bytes), or the refusal to answer with.
  using TokenFields = std::map<std::string, std::string>;
  std::variant<Response, TokenFields> token_fields(const Request& req, const std::string& client,
                                                   const std::vector<std::string>& names,
                                                   std::size_t max_len, const char* shape);

  Accounts& accounts_;
  ApiOptions options_;
  std::shared_ptr<HttpsFetcher> fetcher_;
  RateLimiter signin_limiter_;
  RateLimiter token_limiter_;
  RateLimiter project_limiter_;
  ProjectStore projects_;
};

}  // namespace qm::account
