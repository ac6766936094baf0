/*
 * Makes version-4 UUIDs from the kernel's random bytes and recognises UUID text. Both makers draw
 * sixteen bytes and differ only in whether hyphens are put in while rendering. Recognition lets
 * the length pick the one form to check, and looks at shape only, not at version or variant bits.
 */
#include "editor/uuid.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>

namespace qm::editor {

namespace {

std::array<std::uint8_t, 16> random_v4() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may deliver fewer bytes than asked for, so each pass continues at `filled`. An
    // interrupted call has delivered nothing and is repeated; other errors throw, so a partly
    // filled id never gets out.
    ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    filled += static_cast<std::size_t>(n);
  }
  // Six fixed bits replace random ones, leaving 122 random. For example, 0xff becomes 0x4f here
  // and 0xbf in byte 8.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return bytes;
}

std::string render(const std::array<std::uint8_t, 16>& bytes, bool hyphens) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Counted in bytes, two digits each, which gives the 8-4-4-4-12 grouping.
    if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0f]);
  }
  return out;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool all_hex(std::string_view s) {
  for (char c : s) {
    if (!is_hex(c)) return false;
  }
  return true;
}

bool is_hyphenated(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool hyphen_here = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_here ? s[i] != '-' : !is_hex(s[i])) return false;
  }
  return true;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string random_uuid_hyphenated() { return render(random_v4(), true); }
std::string random_uuid_simple() { return render(random_v4(), false); }

bool is_uuid_text(std::string_view text) {
  switch (text.size()) {
    case 32:
      return all_hex(text);
    case 36:
      return is_hyphenated(text);
    case 38:
      return text.front() == '{' && text.back() == '}' && is_hyphenated(text.substr(1, 36));
    case 45:
      // The prefix is 9 characters, leaving exactly the 36 that is_hyphenated requires.
      return equals_ignoring_ascii_case(text.substr(0, 9), "urn:uuid:") &&
             is_hyphenated(text.substr(9));
    default:
      return false;
  }
}

}  // namespace qm::editor
