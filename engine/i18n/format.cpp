// Placeholder filling, matching the editor page's formatMessage() exactly: the
// engine's names and the page's labels are built from the same keys and must
// come out the same.
#include <cmath>
#include <limits>

#include "engine/i18n/catalogue.h"
#include "engine/json/value.h"

namespace qm::i18n {

std::string MessageValue::number_text(double number) {
  // String(number): the JSON spelling for finite numbers, the names for the rest.
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number < 0 ? "-Infinity" : "Infinity";
  std::string out;
  json::write_number(out, number);
  return out;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string format_message(std::string_view text, const std::vector<MessageValue>& values) {
  if (values.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '{') {
      std::size_t j = i + 1;
      // Saturate: an index too large for any list is simply out of range.
      std::size_t index = 0;
      constexpr std::size_t kTooLarge = std::numeric_limits<std::size_t>::max() / 16;
      while (j < text.size() && is_digit(text[j])) {
        if (index < kTooLarge) index = index * 10 + static_cast<std::size_t>(text[j] - '0');
        ++j;
      }
      if (j > i + 1 && j < text.size() && text[j] == '}') {
        if (index < values.size()) out += values[index].text();
        i = j + 1;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace qm::i18n
