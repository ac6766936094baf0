/*
 * Turns raw request text into decoded values: header fields, cookies, query and form pairs, JSON
 * fields. Pairs flow from query_pairs through parse_pairs to form_decode, and single then picks
 * one value. raw_members walks JSON text with skip_space, string_end and value_end, which take a
 * position and return the next one. The functions share no state, but RawMembers holds views into
 * the caller's text, so that text must outlive the result.
 */
#include "request_readers.h"

#include <algorithm>
#include <boost/beast/http/field.hpp>
#include <boost/json.hpp>
#include <cctype>

namespace qm::account {
namespace http = boost::beast::http;
namespace json = boost::json;

namespace {

// Gives 0 to 15 for a hex digit of either case and -1 for anything else, which percent_decode
// tests by sign.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+' && plus_is_space) {
      out += ' ';
    } else if (s[i] == '%') {
      // Both digits must lie inside the text: in "a%4" the escape starts at 1, and 1 + 2 reaches
      // the size 3, so it is refused.
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = hex_digit(s[i + 1]), lo = hex_digit(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // "%2F" gives 2 * 16 + 15 = 47, a slash. Output is not decoded again, so "%252F" comes out
      // as "%2F".
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string media_type(const Request& req) {
  auto it = req.find(http::field::content_type);
  if (it == req.end()) return {};
  // Parameters are cut off, so "Application/JSON; charset=utf-8" becomes "application/json".
  // Without a semicolon find gives npos and substr keeps the whole value.
  return lower(trim(std::string_view(it->value()).substr(0, it->value().find(';'))));
}

std::size_t skip_space(std::string_view s, std::size_t at) {
  while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\r' || s[at] == '\n')) ++at;
  return at;
}

// The end of the string token starting at `at` (its opening quote).
std::size_t string_end(std::string_view s, std::size_t at) {
  for (++at; at < s.size(); ++at) {
    // The character after a backslash is skipped, so an escaped quote does not end the token. An
    // unterminated string ends at the size of the text.
    if (s[at] == '\\') {
      ++at;
    } else if (s[at] == '"') {
      return at + 1;
    }
  }
  return s.size();
}

// The end of the value starting at `at`. Nesting is counted, not recursed into, so a deep
// document costs no stack.
std::size_t value_end(std::string_view s, std::size_t at) {
  // The position comes back unchanged here, as it does when a delimiter stands where a value
  // should; raw_members refuses both as an empty value.
  if (at >= s.size()) return at;
  if (s[at] == '"') return string_end(s, at);
  if (s[at] == '{' || s[at] == '[') {
    std::size_t depth = 0;
    while (at < s.size()) {
      char c = s[at];
      if (c == '"') {
        // Strings are jumped over whole, since brackets inside them must not change the depth.
        at = string_end(s, at);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        // Both kinds of bracket share one counter, which is enough for text already known to be
        // valid JSON: [{"a":1}] counts 1, 2, 1, 0 and ends just past the last bracket.
        if (--depth == 0) return at + 1;
      }
      ++at;
    }
    return at;
  }
  // A number or literal runs to the next delimiter.
  while (at < s.size() && s[at] != ',' && s[at] != '}' && s[at] != ']' && s[at] != ' ' &&
         s[at] != '\t' && s[at] != '\r' && s[at] != '\n')
    ++at;
  return at;
}

}  // namespace

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trim(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

std::optional<std::string> form_decode(std::string_view s) { return percent_decode(s, true); }

std::optional<std::string> path_decode(std::string_view s) { return percent_decode(s, false); }

std::optional<Params> parse_pairs(std::string_view text) {
  Params out;
  while (!text.empty()) {
    auto amp = text.find('&');
    std::string_view part = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    // Empty parts are skipped, so "a=1&&b=2" gives two pairs.
    if (part.empty()) continue;
    auto eq = part.find('=');
    // The first '=' splits, so "a=b=c" gives the value "b=c", and a bare "a" gets an empty value.
    // Splitting comes before decoding, which keeps an escaped "%26" or "%3D" inside its key or
    // value.
    auto key = form_decode(part.substr(0, eq));
    auto value =
        form_decode(eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1));
    if (!key || !value) return std::nullopt;
    out.emplace(std::move(*key), std::move(*value));
  }
  return out;
}

std::string single(const Params& p, const std::string& key) {
  // An absent key, a repeated key and an empty value all give an empty string, so callers cannot
  // tell them apart.
  if (p.count(key) != 1) return {};
  return p.find(key)->second;
}

std::optional<Params> query_pairs(std::string_view target) {
  auto q = target.find('?');
  return parse_pairs(q == std::string_view::npos ? std::string_view{} : target.substr(q + 1));
}

std::string cookie(const Request& req, std::string_view name) {
  // A request may carry several Cookie fields. The first value with the right name and shape wins;
  // one of another shape is passed over and the search goes on.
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

std::string bearer(const Request& req) {
  auto it = req.find(http::field::authorization);
  if (it == req.end()) return {};
  std::string_view v = it->value();
  // The scheme matches in any case. "bearer " takes 7 characters, so a size of 8 is the least that
  // leaves room for a token.
  if (v.size() < 8 || lower(v.substr(0, 7)) != "bearer ") return {};
  v.remove_prefix(7);
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  if (v.empty() || v.size() > 512) return {};
  return std::string(v);
}

bool is_json(const Request& req) { return media_type(req) == "application/json"; }

bool is_form(const Request& req) { return media_type(req) == "application/x-www-form-urlencoded"; }

std::optional<std::map<std::string, std::string>> json_fields(
    const Request& req, const std::vector<std::string>& fields, std::size_t max_len) {
  // With an error code passed in, parse reports bad JSON through it instead of throwing.
  boost::system::error_code ec;
  json::value value = json::parse(req.body(), ec);
  if (ec || !value.is_object()) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const auto& f : fields) {
    auto* member = value.as_object().if_contains(f);
    // One missing, non-string, empty or over-long member makes the whole result none, while
    // members not asked for are ignored. Length is counted after JSON escapes are resolved.
    if (!member || !member->is_string()) return std::nullopt;
    const auto& s = member->as_string();
    if (s.empty() || s.size() > max_len) return std::nullopt;
    out[f] = std::string(s);
  }
  return out;
}

std::optional<RawMembers> raw_members(std::string_view s) {
  std::size_t at = skip_space(s, 0);
  if (at >= s.size() || s[at] != '{') return std::nullopt;
  RawMembers out;
  at = skip_space(s, at + 1);
  if (at < s.size() && s[at] == '}') return out;
  // Each round reads a name, a colon and a value. After a comma another quote must follow, so
  // {"a":1,} falls out of the loop and gives none.
  while (at < s.size() && s[at] == '"') {
    std::size_t key_end = string_end(s, at);
    boost::system::error_code ec;
    // The quoted name is parsed as JSON by itself to resolve its escapes, so two spellings of one
    // name collide in the map and count as a duplicate.
    json::value key = json::parse(s.substr(at, key_end - at), ec);
    if (ec || !key.is_string()) return std::nullopt;
    at = skip_space(s, key_end);
    if (at >= s.size() || s[at] != ':') return std::nullopt;
    at = skip_space(s, at + 1);
    std::size_t end = value_end(s, at);
    if (end <= at) return std::nullopt;
    if (!out.emplace(std::string(key.as_string()), s.substr(at, end - at)).second)
      return std::nullopt;
    at = skip_space(s, end);
    if (at < s.size() && s[at] == ',') {
      at = skip_space(s, at + 1);
      continue;
    }
    if (at < s.size() && s[at] == '}') return out;
    return std::nullopt;
  }
  return std::nullopt;
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // The number of continuation bytes the lead byte announces; 9 marks a byte that cannot start a
    // sequence, such as 0x80 or 0xff.
    std::size_t n = c < 0x80           ? 0
                    : (c >> 5) == 0x6  ? 1
                    : (c >> 4) == 0xe  ? 2
                    : (c >> 3) == 0x1e ? 3
                                       : 9;
    // The last continuation byte sits at i + n, so a sequence cut short is refused before the loop
    // below would read past the end.
    if (n == 9 || (n > 0 && i + n >= s.size())) return false;
    // The lead byte gives its low bits and each continuation byte adds six: 0xc3 0xa9 starts as 3
    // and becomes (3 << 6) | 0x29 = 0xe9.
    std::uint32_t cp = n == 0 ? c : n == 1 ? (c & 0x1f) : n == 2 ? (c & 0x0f) : (c & 0x07);
    for (std::size_t k = 1; k <= n; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 0x2) return false;
      cp = (cp << 6) | (d & 0x3f);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) ||
        (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff)
      return false;
    i += n + 1;
  }
  return true;
}

}  // namespace qm::account
