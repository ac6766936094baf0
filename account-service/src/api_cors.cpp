// Cross-origin calls: only the application's page origins may call from a browser, with the
// methods and headers the API uses.
#include <algorithm>
#include <boost/beast/http/field.hpp>

#include "api.h"
#include "replies.h"
#include "request_readers.h"

namespace qm::account {
namespace http = boost::beast::http;

namespace {
// This text only informs the browser. preflight compares methods itself, so a new method must be
// added in both places.
constexpr std::string_view kAllowedMethods = "GET, POST, PUT, DELETE, OPTIONS";
// Entries must be lowercase, because preflight lowercases each requested name before looking it
// up.
const std::vector<std::string> kAllowedRequestHeaders = {"authorization", "content-type",
                                                         "if-match"};
}  // namespace

// The whole origin must match exactly, including scheme and any port.
bool Api::origin_allowed(std::string_view origin) const {
  return std::find(options_.allowed_origins.begin(), options_.allowed_origins.end(), origin) !=
         options_.allowed_origins.end();
}

void Api::add_cors(const Request& req, Response& res) const {
  auto it = req.find(http::field::origin);
  // Set even when the origin is refused or absent, so a shared cache does not serve that reply to
  // an allowed origin.
  res.set(http::field::vary, "Origin");
  if (it == req.end() || !origin_allowed(it->value())) return;
  res.set(http::field::access_control_allow_origin, it->value());
  // Page scripts cannot read Retry-After on a cross-origin reply unless it is exposed.
  res.set(http::field::access_control_expose_headers, "Retry-After");
}

Response Api::preflight(const Request& req) {
  auto origin = req.find(http::field::origin);
  auto method = req.find(http::field::access_control_request_method);
  if (origin == req.end() || method == req.end())
    return json_error(req, http::status::method_not_allowed, "method_not_allowed",
                      "OPTIONS is only answered as a cross-origin preflight.");
  // A refusal carries no allow headers, which makes the browser block the real call.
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
      // "Content-Type, If-Match" is read as "content-type" and then "if-match". Without a comma,
      // substr takes all that remains and the next line empties the list, ending the loop.
      std::string name = lower(trim(list.substr(0, comma)));
      list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
      if (name.empty()) continue;
      // One unlisted header refuses the whole preflight instead of being left out of the answer.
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
  // Lets the browser reuse this answer for up to 600 seconds, or ten minutes.
  res.set(http::field::access_control_max_age, "600");
  // The reply depends on these three request headers, so a cache must tell them apart.
  res.set(http::field::vary,
          "Origin, Access-Control-Request-Method, Access-Control-Request-Headers");
  return res;
}

}  // namespace qm::account
