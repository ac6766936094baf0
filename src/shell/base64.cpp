/*
 * Converts between bytes and padded base64 text, three bytes to four characters. Both directions
 * gather one group in a 24-bit value and cut it up from the high end. Decoding gives up at the
 * first fault and drops what it had built, so a caller never sees partial output.
 */
#include "shell/base64.h"

#include <algorithm>

namespace qm {

int base64_digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // The length is a non-zero multiple of 4 here, so the second-last character exists.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t given = last ? 4 - padding : 4;
    unsigned value = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      int d = 0;
      if (k < given) {
        // '=' has no digit value, so padding before the counted end is refused: "TQ==TQ==" fails
        // in its first group.
        d = base64_digit(text[i + k]);
        if (d < 0) return std::nullopt;
      }
      value = (value << 6) | static_cast<unsigned>(d);
    }
    // "TWE=" has digits 19, 22 and 4, which make 0x4D6100: the bytes "Ma", with the low eight bits
    // zero as required.
    out += static_cast<char>((value >> 16) & 0xFF);
    if (given > 2) out += static_cast<char>((value >> 8) & 0xFF);
    if (given > 3) out += static_cast<char>(value & 0xFF);
    // The bits a short group leaves over must be zero, or two texts would mean one file.
    if ((given == 2 && (value & 0xFFFF)) || (given == 3 && (value & 0xFF))) return std::nullopt;
  }
  return out;
}

std::string encode_base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    unsigned value = 0;
    for (std::size_t k = 0; k < 3; ++k)
      value = (value << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    out += kAlphabet[(value >> 18) & 63];
    out += kAlphabet[(value >> 12) & 63];
    out += n > 1 ? kAlphabet[(value >> 6) & 63] : '=';
    out += n > 2 ? kAlphabet[value & 63] : '=';
  }
  return out;
}

}  // namespace qm
