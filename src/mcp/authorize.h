// The gate in front of every path of the agent endpoint: the request must name the loopback
// endpoint in Host (a DNS-rebinding page cannot), come from no web page (no Origin) and carry
// the access token as a bearer credential.
#pragma once

#include <boost/beast/http/status.hpp>
#include <optional>
#include <ostream>  // Boost.Core's string_view needs it declared first
#include <string>
#include <string_view>

namespace qm::mcp {

inline constexpr std::string_view kEndpointHost = "127.0.0.1:17845";
inline constexpr std::string_view kEndpointPath = "/mcp";

struct Authorization {
  std::string expected_host;           // "127.0.0.1:17845" in the application
  std::string expected_authorization;  // "Bearer " + token

  static Authorization for_token(std::string_view token,
                                 std::string host = std::string(kEndpointHost));
};

// Header values the gate can read: printable ASCII (space to tilde) and tabs.
bool readable_as_text(std::string_view value);

// Equal length and bytes, compared without an early exit so the time taken does not reveal how
// much of a guessed token was right.
bool equal_in_constant_time(std::string_view a, std::string_view b);

// The first value of header `name` (matched without regard to case) in a raw request head (the
// request line and header lines as received, up to the blank line). Leading blanks are not part
// of a value; trailing ones are kept, because the credential must match byte for byte and an
// HTTP parser would silently trim them.
std::optional<std::string_view> first_header_value(std::string_view head, std::string_view name);

// The refusal for a request with this raw head, or none when it may pass. Checks Host, then
// Origin, then the bearer value, judging only the first value of each header: 403 for Host and
// Origin, 401 (answered with `www-authenticate: Bearer`) for the credential.
std::optional<boost::beast::http::status> authorize(const Authorization& gate,
                                                    std::string_view head);

}  // namespace qm::mcp
