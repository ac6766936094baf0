/*
 * Supplies the default colours and converts between number lists and hex text. Hex carries three
 * channels of one byte each, so a round trip rounds them to steps of 1/255, and further components
 * survive only by being copied from the previous colour.
 */
#include "engine/model/colors.h"

#include <cmath>

namespace qm::model {

const std::vector<double>& defaultShapeColor() {
  static const std::vector<double> c{134.0 / 255.0, 160.0 / 255.0, 1, 1};
  return c;
}
const std::vector<double>& defaultStrokeColor() {
  static const std::vector<double> c{0.16, 0.14, 0.22, 1};
  return c;
}
const std::vector<double>& defaultTextColor() {
  static const std::vector<double> c{0.17, 0.15, 0.2};
  return c;
}

std::string colorToHex(const std::vector<double>& color) {
  static const char* digits = "0123456789abcdef";
  std::string out = "#";
  for (std::size_t i = 0; i < 3; ++i) {
    // Missing and non-finite components count as 0, so a short list still gives six digits.
    double c = i < color.size() && std::isfinite(color[i]) ? color[i] : 0;
    c = c < 0 ? 0 : c > 1 ? 1 : c;
    // Rounds to the nearest byte: 0.5 becomes floor(128) = 128, written as 80.
    int byte = static_cast<int>(std::floor(c * 255 + 0.5));
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

std::optional<std::vector<double>> colorFromHex(std::string_view hex,
                                                const std::vector<double>& previous) {
  // The leading # is optional; three-digit shorthand is refused by the length check.
  if (!hex.empty() && hex[0] == '#') hex.remove_prefix(1);
  if (hex.size() != 6) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<double> out;
  for (std::size_t i = 0; i < 3; ++i) {
    int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back((hi * 16 + lo) / 255.0);
  }
  for (std::size_t i = 3; i < previous.size(); ++i) out.push_back(previous[i]);
  return out;
}

}  // namespace qm::model
