/*
 * Carries a sign-in from the provider's authorization page to a verified identity.
 * `authorization_url` builds the address the browser is sent to; once a code has come back,
 * `complete_provider_sign_in` trades it for an access token and uses that token to read the
 * profile. Both steps must be given the same redirect address and PKCE verifier, or the provider
 * refuses the code. Requests go through the `HttpsFetcher` passed in, and its exceptions are
 * turned into `ProviderFailure` values. `BeastFetcher` is the real transport, opening a new TLS
 * connection for each request.
 */
#include "providers.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/json.hpp>
#include <boost/url.hpp>

#include "crypto.h"

namespace qm::account {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace json = boost::json;
namespace urls = boost::urls;

// Google's `emails_url` is empty because its profile already carries the address;
// `complete_provider_sign_in` asks for a separate list only in its other branch.
std::optional<ProviderEndpoints> provider_endpoints(const std::string& provider) {
  if (provider == "google")
    return ProviderEndpoints{
        "https://accounts.google.com/o/oauth2/v2/auth", "https://oauth2.googleapis.com/token",
        "https://openidconnect.googleapis.com/v1/userinfo", "", "openid email profile"};
  if (provider == "github")
    return ProviderEndpoints{"https://github.com/login/oauth/authorize",
                             "https://github.com/login/oauth/access_token",
                             "https://api.github.com/user", "https://api.github.com/user/emails",
                             "read:user user:email"};
  return std::nullopt;
}

// Everything outside the unreserved characters is escaped, so `&`, `=` or `+` inside a value
// cannot be taken for syntax. The pair `scope` and `openid email` becomes `scope=openid+email`.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  urls::encoding_opts opt;
  opt.space_as_plus = true;
  std::string out;
  for (const auto& [k, v] : pairs) {
    if (!out.empty()) out += '&';
    out += urls::encode(k, urls::unreserved_chars, opt);
    out += '=';
    out += urls::encode(v, urls::unreserved_chars, opt);
  }
  return out;
}

// Only the SHA-256 of the verifier passes through the browser. The verifier itself is sent later
// with the code, which proves that both requests come from the same party.
std::string authorization_url(const OAuthClient& client, const std::string& redirect_uri,
                              const std::string& state, const std::string& pkce_verifier) {
  std::string url = client.endpoints.authorize_url;
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += form_encode({{"client_id", client.client_id},
                      {"redirect_uri", redirect_uri},
                      {"response_type", "code"},
                      {"scope", client.endpoints.scope},
                      {"state", state},
                      {"code_challenge", sha256_base64url(pkce_verifier)},
                      {"code_challenge_method", "S256"}});
  return url;
}

// Blocks the calling thread. Network and TLS errors are thrown, but an HTTP error status is an
// ordinary reply, so callers must check `status`. Redirects are not followed.
HttpReply BeastFetcher::fetch(const std::string& url,
                              const std::map<std::string, std::string>& headers,
                              const std::string& form) {
  auto parsed = urls::parse_absolute_uri(url);
  if (!parsed || parsed->scheme() != "https") throw std::runtime_error("not an https URL");
  // For an IPv6 address `host()` keeps the square brackets, which the resolver and the certificate
  // check do not accept; `host_address()` leaves them out.
  std::string host = parsed->host();
  if (parsed->host_type() == urls::host_type::ipv6) host = parsed->host_address();
  std::string port = parsed->has_port() ? std::string(parsed->port()) : "443";
  // The path and query stay in their encoded form, because decoding them could turn an escaped
  // character into a separator. A request line needs a path, hence the "/" for an empty one.
  std::string target = std::string(parsed->encoded_path());
  if (target.empty()) target = "/";
  if (parsed->has_query()) target += "?" + std::string(parsed->encoded_query());

  asio::io_context io;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  // With these switched off, TLS 1.2 is the oldest version that can be negotiated.
  tls.set_options(asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3 |
                  asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
  if (ca_file_.empty()) {
    tls.set_default_verify_paths();
  } else {
    tls.load_verify_file(ca_file_);
  }
  tls.set_verify_mode(asio::ssl::verify_peer);
  beast::ssl_stream<beast::tcp_stream> stream(io, tls);
  // A server that hosts several names picks its certificate by this one, so it has to be set
  // before the handshake.
  if (!SSL_set_tlsext_host_name(stream.native_handle(), host.c_str()))
    throw std::runtime_error("cannot set the TLS server name");
  // The certificate must name the host we asked for, not just chain to a trusted authority.
  stream.set_verify_callback(asio::ssl::host_name_verification(host));

  asio::ip::tcp::resolver resolver(io);
  auto endpoints = resolver.resolve(host, port);
  beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(15));
  beast::get_lowest_layer(stream).connect(endpoints);
  stream.handshake(asio::ssl::stream_base::client);

  http::request<http::string_body> req{form.empty() ? http::verb::get : http::verb::post, target,
                                       11};
  req.set(http::field::host, parsed->encoded_host_and_port());
  req.set(http::field::user_agent, "quillmote-account");
  for (const auto& [k, v] : headers) req.set(k, v);
  if (!form.empty()) {
    req.set(http::field::content_type, "application/x-www-form-urlencoded");
    req.body() = form;
    // Derives Content-Length from the body, so it has to come after the body is set.
    req.prepare_payload();
  }
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // A reply body over 1 MiB makes the read throw instead of filling memory.
  parser.body_limit(1024 * 1024);
  http::read(stream, buffer, parser);
  beast::error_code ec;
  stream.shutdown(ec);  // many servers close without a close_notify; nothing to learn from it
  return HttpReply{static_cast<int>(parser.get().result_int()), parser.get().body()};
}

namespace {

std::optional<json::object> json_object(const std::string& text) {
  boost::system::error_code ec;
  auto value = json::parse(text, ec);
  if (ec || !value.is_object()) return std::nullopt;
  return value.as_object();
}

// Whole numbers are returned as decimal text because GitHub sends its account id as a number: 1234
// becomes "1234". A missing member and any other type give an empty text, which callers treat as
// absent.
std::string text_member(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end()) return {};
  if (it->value().is_string()) return std::string(it->value().as_string());
  if (it->value().is_int64()) return std::to_string(it->value().as_int64());
  if (it->value().is_uint64()) return std::to_string(it->value().as_uint64());
  return {};
}

// Only a JSON true counts; the text "true" or the number 1 does not, so an address is not taken as
// verified by a loose reading.
bool true_member(const json::object& o, std::string_view key) {
  auto it = o.find(key);
  return it != o.end() && it->value().is_bool() && it->value().as_bool();
}

ProviderFailure failure(std::string detail) { return {"server_error", std::move(detail)}; }

}  // namespace

std::variant<ProviderIdentity, ProviderFailure> complete_provider_sign_in(
    const std::string& provider, const OAuthClient& client, HttpsFetcher& fetcher,
    const std::string& code, const std::string& redirect_uri, const std::string& pkce_verifier) {
  HttpReply token_reply;
  try {
    token_reply = fetcher.fetch(client.endpoints.token_url, {{"Accept", "application/json"}},
                                form_encode({{"grant_type", "authorization_code"},
                                             {"code", code},
                                             {"redirect_uri", redirect_uri},
                                             {"client_id", client.client_id},
                                             {"client_secret", client.client_secret},
                                             {"code_verifier", pkce_verifier}}));
  } catch (const std::exception& e) {
    return failure(std::string("token endpoint unreachable: ") + e.what());
  }
  auto token = json_object(token_reply.body);
  std::string access = token ? text_member(*token, "access_token") : "";
  // Status 200 alone is not enough: GitHub reports a refused code with 200 and an `error` member.
  // The detail is built from the status and that member, never from the whole body, which might
  // hold a token.
  if (token_reply.status != 200 || access.empty()) {
    std::string error = token ? text_member(*token, "error") : "";
    return failure("token endpoint answered " + std::to_string(token_reply.status) +
                   (error.empty() ? "" : " (" + error + ")"));
  }
  std::map<std::string, std::string> auth{{"Authorization", "Bearer " + access},
                                          {"Accept", "application/json"}};
  HttpReply user_reply;
  try {
    user_reply = fetcher.fetch(client.endpoints.user_url, auth, "");
  } catch (const std::exception& e) {
    return failure(std::string("profile endpoint unreachable: ") + e.what());
  }
  auto profile = json_object(user_reply.body);
  if (user_reply.status != 200 || !profile)
    return failure("profile endpoint answered " + std::to_string(user_reply.status));

  ProviderIdentity id;
  if (provider == "google") {
    id.subject = text_member(*profile, "sub");
    id.name = text_member(*profile, "name");
    // An unverified address is left out, so the sign-in ends below with the "email" failure.
    if (true_member(*profile, "email_verified")) id.email = text_member(*profile, "email");
  } else {
    id.subject = text_member(*profile, "id");
    id.name = text_member(*profile, "name");
    // The display name is optional on GitHub, while the login is always present.
    if (id.name.empty()) id.name = text_member(*profile, "login");
    HttpReply emails_reply;
    try {
      emails_reply = fetcher.fetch(client.endpoints.emails_url, auth, "");
    } catch (const std::exception& e) {
      return failure(std::string("e-mail endpoint unreachable: ") + e.what());
    }
    boost::system::error_code ec;
    auto list = json::parse(emails_reply.body, ec);
    if (!ec && emails_reply.status == 200 && list.is_array()) {
      for (const auto& entry : list.as_array()) {
        if (!entry.is_object()) continue;
        const auto& o = entry.as_object();
        if (!true_member(o, "verified")) continue;
        // The first verified address is held as a fallback until a verified primary one replaces
        // it and ends the loop. With A verified, B unverified and primary, and C verified, the
        // result is A, since B is skipped and C is not primary.
        if (id.email.empty() || true_member(o, "primary")) id.email = text_member(o, "email");
        if (true_member(o, "primary")) break;
      }
    }
  }
  if (id.subject.empty()) return failure("the profile carries no account id");
  if (id.email.empty()) return ProviderFailure{"email", "no verified e-mail address"};
  // Uses the part before the @ as a last resort. This has to follow the check above, which ensures
  // there is an address to take it from.
  if (id.name.empty()) id.name = id.email.substr(0, id.email.find('@'));
  return id;
}

}  // namespace qm::account
