// Private to engine/json: UTF-8 decoding shared by the reader and the writer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm::json::utf8 {

enum class Seq : std::uint8_t { Valid, Surrogate, Invalid };

struct Decoded {
  Seq kind;
  std::uint8_t length;  // bytes consumed (for Invalid: the maximal subpart, at least 1)
  std::uint32_t code_point;
};

// Decodes one sequence starting at p[0] >= 0x80. A surrogate code point in
// its 3-byte form (the generalised UTF-8 we keep lone surrogates in) is
// reported as Surrogate; anything else that is not UTF-8 is Invalid, with the
// length the WHATWG decoder would replace by one U+FFFD.
inline Decoded decode(const unsigned char* p, const unsigned char* end) {
  unsigned char c = p[0];
  std::size_t avail = static_cast<std::size_t>(end - p);
  auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < avail && p[i] >= lo && p[i] <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) {
    if (!cont(1)) return {Seq::Invalid, 1, 0};
    return {Seq::Valid, 2, (std::uint32_t(c & 0x1F) << 6) | (p[1] & 0x3F)};
  }
  if (c >= 0xE0 && c <= 0xEF) {
    unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = 0xBF;
    bool surrogate_lead = c == 0xED;
    if (!cont(1, lo, hi)) return {Seq::Invalid, 1, 0};
    if (!cont(2)) return {Seq::Invalid, 2, 0};
    std::uint32_t cp =
        (std::uint32_t(c & 0x0F) << 12) | (std::uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    if (surrogate_lead && p[1] >= 0xA0) return {Seq::Surrogate, 3, cp};
    return {Seq::Valid, 3, cp};
  }
  if (c >= 0xF0 && c <= 0xF4) {
    unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    if (!cont(1, lo, hi)) return {Seq::Invalid, 1, 0};
    if (!cont(2)) return {Seq::Invalid, 2, 0};
    if (!cont(3)) return {Seq::Invalid, 3, 0};
    std::uint32_t cp = (std::uint32_t(c & 0x07) << 18) | (std::uint32_t(p[1] & 0x3F) << 12) |
                       (std::uint32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    return {Seq::Valid, 4, cp};
  }
  return {Seq::Invalid, 1, 0};
}

// Appends the UTF-8 (or, for a surrogate, generalised UTF-8) form of cp.
template <class Out>
inline void encode(Out& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace qm::json::utf8
