// The browser side of signing in: the start link, the local consent page and the providers'
// callbacks. Each ends in the deep link back to the application.
#include <algorithm>
#include <boost/beast/http/field.hpp>

#include "api.h"
#include "crypto.h"
#include "pages.h"
#include "replies.h"
#include "request_readers.h"

namespace qm::account {
namespace http = boost::beast::http;
namespace json = boost::json;

namespace {

// Browsers accept a cookie with the __Host- prefix only if it is Secure, has Path=/ and names no
// Domain, which is the form set_cookie writes. The local and provider flows use separate names
// because each needs its own SameSite value.
constexpr std::string_view kLocalCookie = "__Host-qm-signin";
constexpr std::string_view kProviderCookie = "__Host-qm-provider";

// The value is inserted as it is, so it must hold no semicolon or control character. The age is in
// seconds, while the service's lifetimes are in milliseconds.
std::string set_cookie(std::string_view name, const std::string& value, std::string_view same_site,
                       std::int64_t max_age_s) {
  return std::string(name) + "=" + value +
         "; Path=/; Secure; HttpOnly; SameSite=" + std::string(same_site) +
         "; Max-Age=" + std::to_string(max_age_s);
}

std::string provider_label(const std::string& provider) {
  return provider == "github" ? "GitHub" : "Google";
}

// Why a name or e-mail address cannot be used; empty when they can.
std::string identity_problem(const std::string& name, const std::string& email) {
  // The bytes are taken as unsigned char because, where char is signed, UTF-8 bytes from 0x80 up
  // would be negative, fall below 0x20 and make every accented name look like control characters.
  auto has_control = [](const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
  };
  if (name.empty()) return "Enter your name.";
  if (name.size() > 100 || has_control(name)) return "Enter a name of at most 100 characters.";
  // Checks the shape only. "a@b" passes, with the sign at 1 and one character after it; "@b" fails
  // at > 0, "a@" fails because 2 < 2 is false, and "a@b@c" fails on the second sign. The npos test
  // comes first because npos + 1 wraps round to 0.
  auto at = email.find('@');
  bool shaped = at != std::string::npos && at > 0 && at + 1 < email.size() &&
                email.find('@', at + 1) == std::string::npos &&
                email.find(' ') == std::string::npos && email.size() <= 254 && !has_control(email);
  if (!shaped) return "Enter an e-mail address such as name@example.com.";
  return {};
}

}  // namespace

// A link carries either a code or an error, next to the challenge as state. Encoding happens here,
// so callers pass raw values.
std::string callback_link(const std::string& challenge, const std::string& code) {
  return "com.quillmote.desktop:/auth/callback?" +
         form_encode({{"state", challenge}, {"code", code}});
}

std::string callback_error_link(const std::string& challenge, const std::string& error) {
  return "com.quillmote.desktop:/auth/callback?" +
         form_encode({{"state", challenge}, {"error", error}});
}

// Validates the link, then chooses the flow: a provider with an OAuth entry gets a redirect to it,
// and the local consent page is served only when there is no such entry and local accounts are
// enabled.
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
  // Milliseconds to seconds, so a request lifetime of 600000 gives Max-Age=600 and the cookie
  // lasts about as long as the request it belongs to.
  const std::int64_t max_age = accounts_.lifetimes().auth_request_ms / 1000;

  if (auto oauth = options_.oauth.find(provider); oauth != options_.oauth.end()) {
    // The verifier is given to begin() as well as to the authorization URL, because
    // provider_callback needs the same one for the token exchange.
    std::string pkce = random_token();
    auto started = accounts_.begin(provider, challenge, next, cookie(req, kProviderCookie), pkce);
    // OAuth requires the token exchange to repeat this URI exactly, so it must stay identical to
    // the one provider_callback builds.
    std::string redirect_uri = options_.public_origin + "/api/auth/" + provider + "/callback";
    Response res{http::status::found, req.version()};
    // The state sent to the provider is the request id and the CSRF token joined by a dot.
    // provider_callback splits it at the first dot, so "abc.def" comes back as "abc" and "def",
    // and the id itself must not contain one.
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
  // No verifier is passed here, and provider_callback turns away requests without one, so a
  // request begun for the local page cannot be completed through a provider.
  auto started = accounts_.begin(provider, challenge, next, cookie(req, kLocalCookie));
  ConsentPage page;
  page.provider_label = provider_label(provider);
  page.request_id = started.request_id;
  page.csrf = started.csrf;
  // The page and the reply must be given the same nonce, so it is drawn once for each rendering
  // and passed to both.
  page.nonce = random_token();
  auto res = html_response(req, http::status::ok, consent_page_html(page), page.nonce);
  // Strict works here because the form is posted from this service's own page, with no cross-site
  // navigation in between.
  res.set(http::field::set_cookie, set_cookie(kLocalCookie, started.browser, "Strict", max_age));
  return res;
}

// Handles the posted consent form. The request is first only looked up, so that a typing mistake
// can be corrected, and is finished once the name and address are acceptable.
Response Api::consent(const Request& req, const std::string& provider, const std::string& client) {
  if (auto refused = limited(signin_limiter_, client, true, req)) return *refused;
  if (options_.oauth.count(provider) || !options_.local_accounts)
    return json_error(req, http::status::not_found, "not_found", "There is nothing here.");
  // A cross-site form post carries another site's Origin (or, from some browsers, none but a
  // Sec-Fetch-Site that says so); only posts from this service's own page are taken.
  std::string host = req.count(http::field::host) ? std::string(req[http::field::host]) : "";
  // When Origin is present it alone decides; Sec-Fetch-Site is consulted only in its absence, and
  // a post with neither header is refused.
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
  // One answer serves an unknown action, a failed lookup and a provider mismatch, so the page does
  // not tell which check failed.
  auto expired = [&] {
    return message_page(req, http::status::bad_request, "This sign-in page has expired",
                        "Start the sign-in again from QuillMote.");
  };

  // Cancelling finishes the request too, so the same page cannot be continued afterwards, and the
  // application is told access_denied instead of being left waiting.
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
    // The form is shown again with the same request id and CSRF token and with what was typed. No
    // cookie is set, since the browser's existing one still belongs to this request.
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
  // Another submission or the expiry may have ended the request since the lookup above, so this
  // result is tested again before any user is written.
  auto request = accounts_.finish(request_id, csrf, browser);
  if (!request) return expired();
  User user =
      accounts_.store().upsert_user("local", lower(email), name, email, accounts_.clock().now_ms());
  std::string code = accounts_.issue_handoff(request->challenge, user);
  return redirect_to_app(req, callback_link(request->challenge, code));
}

// Finishes the request named by the state before looking at the provider's answer, so failures
// after that point can go back to the application through its challenge.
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
  // This also guards the dereferences below: an unreadable query leaves state empty, hence no dot
  // and no request, and returns here.
  if (!request || request->provider != provider || !request->pkce_verifier)
    return message_page(req, http::status::bad_request, "This sign-in has expired",
                        "Start the sign-in again from QuillMote.");
  std::string error = single(*params, "error");
  // Only access_denied is passed on by name; any other provider error becomes server_error, so the
  // application has a small set to handle.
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
  // The user is keyed by provider and subject, so someone who changes their address at the
  // provider keeps the same account.
  User user = accounts_.store().upsert_user(provider, id.subject, id.name, id.email,
                                            accounts_.clock().now_ms());
  return redirect_to_app(
      req, callback_link(request->challenge, accounts_.issue_handoff(request->challenge, user)));
}

}  // namespace qm::account
