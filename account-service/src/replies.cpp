/*
 * Builds HTTP responses: JSON bodies, errors, HTML pages and a redirect. The JSON helpers funnel
 * into json_text_response and the pages into html_response, so content type and page policy are
 * each set in one place. The builders copy the HTTP version from the request, but do not call
 * common_headers or prepare the payload themselves.
 */
#include "replies.h"

#include <boost/beast/http/field.hpp>
#include <boost/json/serialize.hpp>

#include "crypto.h"
#include "pages.h"

namespace qm::account {
namespace http = boost::beast::http;
namespace json = boost::json;

void common_headers(Response& res) {
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  // Set only when absent: html_response picks its own policy, and this function can run on its
  // result without undoing that.
  if (res.find("Referrer-Policy") == res.end()) res.set("Referrer-Policy", "no-referrer");
  res.set("Strict-Transport-Security", "max-age=31536000");
}

Response json_text_response(const Request& req, http::status status, std::string body) {
  Response res{status, req.version()};
  res.set(http::field::content_type, "application/json");
  res.body() = std::move(body);
  return res;
}

Response json_response(const Request& req, http::status status, const json::value& body) {
  return json_text_response(req, status, json::serialize(body));
}

Response json_error(const Request& req, http::status status, std::string_view code,
                    std::string_view message) {
  return json_response(req, status, json::object{{"error", code}, {"message", message}});
}

Response no_content(const Request& req) {
  return Response{http::status::no_content, req.version()};
}

Response method_not_allowed(const Request& req, std::string_view allow) {
  auto res = json_error(req, http::status::method_not_allowed, "method_not_allowed",
                        "This method is not allowed here.");
  res.set(http::field::allow, allow);
  return res;
}

Response sign_in_again(const Request& req) {
  auto res = json_error(req, http::status::unauthorized, "unauthorized", "Sign in again.");
  res.set(http::field::www_authenticate, "Bearer");
  return res;
}

Response html_response(const Request& req, http::status status, const std::string& html,
                       const std::string& nonce) {
  Response res{status, req.version()};
  res.set(http::field::content_type, "text/html; charset=utf-8");
  // The nonce here must equal the one on the page's style element, or the browser drops the
  // styles. The custom scheme is listed under form-action because some browsers also apply that
  // rule to the redirect following a form post.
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
  // One token goes into both the page and its header; html_response takes the pair as given and
  // does not compare them.
  std::string nonce = random_token();
  return html_response(req, status, message_page_html(title, message, nonce), nonce);
}

Response redirect_to_app(const Request& req, const std::string& link) {
  std::string nonce = random_token();
  // A 302 with a page as its body, so a browser that does not follow the Location still has
  // something to show.
  auto res = html_response(req, http::status::found, return_page_html(link, nonce), nonce);
  res.set(http::field::location, link);
  return res;
}

}  // namespace qm::account
