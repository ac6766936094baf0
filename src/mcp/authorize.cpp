/*
 * Decides from the raw bytes of a request head whether the request may pass, and with which status
 * it is refused otherwise. The gate is built once from the token and host, and each check looks
 * its header up in the head and compares the value exactly. Host comes before Origin and the
 * credential last, so a request wrong in several ways gets 403 rather than 401.
 */
#include "authorize.h"

#include <openssl/crypto.h>

namespace qm::mcp {
namespace http = boost::beast::http;

Authorization Authorization::for_token(std::string_view token, std::string host) {
  Authorization gate;
  gate.expected_host = std::move(host);
  gate.expected_authorization = "Bearer ";
  gate.expected_authorization += token;
  return gate;
}

bool readable_as_text(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  // Lengths are settled first because CRYPTO_memcmp reads a.size() bytes from both sides.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<std::string_view> first_header_value(std::string_view head, std::string_view name) {
  auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
  // Skip the request line; header lines follow, each ended by CRLF (a bare LF is tolerated).
  auto eol = head.find('\n');
  if (eol == std::string_view::npos) return std::nullopt;
  std::size_t pos = eol + 1;
  while (pos < head.size()) {
    auto end = head.find('\n', pos);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;  // the blank line ends the head
    auto colon = line.find(':');
    // The name must fill the line up to the colon: for "host" the colon must sit at index 4, so
    // "Host : x" is passed over.
    if (colon == std::string_view::npos || colon != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < colon && same; ++i) {
      same =
          lower(static_cast<unsigned char>(line[i])) == lower(static_cast<unsigned char>(name[i]));
    }
    if (!same) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    return value;
  }
  return std::nullopt;
}

std::optional<http::status> authorize(const Authorization& gate, std::string_view head) {
  auto host = first_header_value(head, "host");
  if (!host || !readable_as_text(*host) || *host != gate.expected_host) {
    return http::status::forbidden;
  }
  // Presence alone refuses: an empty "Origin:" still yields an engaged optional.
  if (first_header_value(head, "origin")) return http::status::forbidden;
  auto credential = first_header_value(head, "authorization");
  if (!credential || !readable_as_text(*credential) ||
      !equal_in_constant_time(*credential, gate.expected_authorization)) {
    return http::status::unauthorized;
  }
  return std::nullopt;
}

}  // namespace qm::mcp
