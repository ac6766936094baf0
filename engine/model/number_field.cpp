/*
 * Turns numbers into the text of an input field, and typed text back into a number only when it is
 * a real change.
 */
#include "engine/model/number_field.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "engine/model/json_access.h"

namespace qm::model {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The whole text as a decimal number; none for anything else ("", "12px",
// "0x10", "inf", "nan").
std::optional<double> parseNumber(std::string_view text) {
  text = trimmed(text);
  if (text.empty()) return std::nullopt;
  // strtod would also accept hexadecimal, "inf" and "nan", so other characters are refused first.
  for (char c : text)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' ||
          c == 'e' || c == 'E'))
      return std::nullopt;
  std::string copy(text);
  char* end = nullptr;
  double v = std::strtod(copy.c_str(), &end);
  // "1-2" passes the character check but strtod stops after the 1; "1e999" overflows to infinity.
  // Both give none.
  if (end != copy.c_str() + copy.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

std::string fieldText(double value, int decimals) {
  if (!std::isfinite(value)) return "";
  double scale = std::pow(10.0, decimals);
  double rounded = std::round(value * scale) / scale;
  if (rounded == 0) rounded = 0;  // no "-0"
  return numberText(rounded);
}

std::optional<double> fieldCommit(std::string_view typed, std::string_view startText,
                                  double startValue) {
  // The texts are compared first because the field shows a rounded value: 1.23456 displayed as
  // "1.23" and left untouched must not be committed as 1.23.
  if (trimmed(typed) == trimmed(startText)) return std::nullopt;
  auto v = parseNumber(typed);
  if (!v || *v == startValue) return std::nullopt;
  return v;
}

}  // namespace qm::model
