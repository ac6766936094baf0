/*
 * Checks file payloads as text, without decoding them. An image data URL is split into its media
 * type and its base64 part, and the latter goes through the same length and size check as a bare
 * payload.
 */
#include "engine/agent/file_payload.h"

#include <array>
#include <cctype>

namespace qm::agent {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool isBase64Char(char c) {
  // The cast matters: isalnum is undefined for negative values, which a plain char can hold for
  // non-ASCII bytes.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

Error invalidFile(std::string message) { return Error{"INVALID_FILE", std::move(message), ""}; }

}  // namespace

std::optional<std::size_t> base64Length(std::string_view text) {
  std::size_t chars = 0, padding = 0;
  for (char c : text) {
    if (isSpace(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    // Nothing but padding may follow padding.
    if (padding > 0 || !isBase64Char(c)) return std::nullopt;
    ++chars;
  }
  std::size_t total = chars + padding;
  // One character left over carries only 6 bits, too few for a byte. Two left over give one byte
  // and three give two, so "TWE=" has 3 characters and 1 padding sign and yields 0 * 3 + 2 = 2
  // bytes.
  if (padding > 2 || (padding > 0 && total % 4 != 0) || chars % 4 == 1) return std::nullopt;
  return chars / 4 * 3 + (chars % 4 == 0 ? 0 : chars % 4 - 1);
}

std::optional<Error> checkBase64Payload(std::string_view text) {
  auto bytes = base64Length(text);
  if (!bytes) return invalidFile("Supply valid base64-encoded file bytes.");
  if (*bytes == 0 || *bytes > kMaxFileBytes)
    return invalidFile("The file must contain at most 15 MB.");
  return std::nullopt;
}

std::optional<Error> checkImageDataUrl(std::string_view url, std::string& mediaType) {
  static constexpr std::array<std::string_view, 5> kTypes = {
      "image/png", "image/jpeg", "image/webp", "image/gif", "image/svg+xml"};
  const Error unsupported = invalidFile("Supply a PNG, JPEG, WebP, GIF or SVG base64 data URL.");
  if (url.size() < 5 || lower(url.substr(0, 5)) != "data:") return unsupported;
  // Lower-casing keeps the length, so this offset also fits the original URL, from which the
  // case-sensitive payload is cut below.
  std::size_t marker = lower(url).find(";base64,");
  if (marker == std::string_view::npos) return unsupported;
  std::string type = lower(url.substr(5, marker - 5));
  bool known = false;
  for (std::string_view t : kTypes) known = known || type == t;
  if (!known) return unsupported;
  // Set before the payload is checked, so it can be filled in even when an error is returned.
  mediaType = type;
  return checkBase64Payload(url.substr(marker + 8));
}

}  // namespace qm::agent
