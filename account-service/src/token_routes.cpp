// The application's token calls (hand-off, refresh, sign-out) and the bearer-checked reads.
#include <boost/beast/http/field.hpp>
#include <boost/json.hpp>

#include "api.h"
#include "replies.h"
#include "request_readers.h"

namespace qm::account {
namespace http = boost::beast::http;
namespace json = boost::json;

namespace {

// The one place that decides which user fields leave the service; session replies and the me call
// share this shape.
json::object user_json(const User& u) {
  return json::object{{"id", u.id}, {"name", u.name}, {"email", u.email}, {"provider", u.provider}};
}

// expiresAt is in milliseconds and belongs to the access token; the refresh token outlives it.
json::object session_json(const Session& s) {
  return json::object{{"accessToken", s.access_token},
                      {"refreshToken", s.refresh_token},
                      {"expiresAt", s.expires_at},
                      {"user", user_json(s.user)}};
}
}  // namespace

// The shared front of the token calls. It yields either a finished refusal or the parsed fields,
// so each caller first tests for a Response and returns it unchanged. The shape text is the
// caller's own description of the body, used in the 400 reply.
std::variant<Response, Api::TokenFields> Api::token_fields(const Request& req,
                                                           const std::string& client,
                                                           const std::vector<std::string>& names,
                                                           std::size_t max_len, const char* shape) {
  // The limiter is asked before the content type and body are looked at, so a client over its
  // limit costs no parsing.
  if (auto refused = limited(token_limiter_, client, false, req)) return std::move(*refused);
  if (!is_json(req))
    return json_error(req, http::status::unsupported_media_type, "unsupported_media_type",
                      "Send the body as application/json.");
  auto fields = json_fields(req, names, max_len);
  if (!fields) return json_error(req, http::status::bad_request, "invalid_request", shape);
  return std::move(*fields);
}

// Trades a sign-in code and its verifier for a session. An unknown, spent or expired code and a
// wrong verifier all get the same invalid_grant reply, so the caller cannot tell which one it was.
Response Api::handoff(const Request& req, const std::string& client) {
  constexpr const char* kShape = "The body must be a JSON object with the texts code and verifier.";
  auto body = token_fields(req, client, {"code", "verifier"}, 256, kShape);
  if (auto* refused = std::get_if<Response>(&body)) return std::move(*refused);
  auto& fields = std::get<TokenFields>(body);
  // The code has its own, tighter limit: 200 bytes pass, while 201 get the reply for a malformed
  // body and the exchange is never tried.
  if (fields["code"].size() > 200)
    return json_error(req, http::status::bad_request, "invalid_request", kShape);
  auto session = accounts_.exchange(fields["code"], fields["verifier"]);
  if (!session)
    return json_error(req, http::status::bad_request, "invalid_grant",
                      "The sign-in code is not valid, was already used or has expired.");
  return json_response(req, http::status::ok, session_json(*session));
}

// Shared by refresh and sign_out, which take the same body.
constexpr const char* kRefreshTokenShape =
    "The body must be a JSON object with the text refreshToken.";

// Answers with a whole new session, refresh token included, which the application must store in
// place of the old one. A refused token gives 401 rather than 400, because the body was well
// formed and only a new sign-in helps.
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
  // An empty success reply; a 400 or other refusal can come only from the checks in token_fields.
  return no_content(req);
}

Response Api::health(const Request& req) {
  // Without credentials this is a liveness probe; with a bearer token it also checks it.
  if (req.find(http::field::authorization) == req.end())
    return json_response(req, http::status::ok, json::object{{"status", "ok"}});
  // Once the header is present the token must hold: a bad one gives the sign-in reply, not a plain
  // "ok", although the service itself is up.
  auto user = accounts_.authenticate(bearer(req));
  if (!user) return sign_in_again(req);
  return json_response(req, http::status::ok, json::object{{"status", "ok"}, {"userId", user->id}});
}

// Reads the user through the access token on each call, so an expired or revoked token gets the
// sign-in reply instead of user data.
Response Api::me(const Request& req) {
  auto user = accounts_.authenticate(bearer(req));
  if (!user) return sign_in_again(req);
  return json_response(req, http::status::ok, json::object{{"user", user_json(*user)}});
}

}  // namespace qm::account
