/*
 * Looks up user-visible texts by key and fills in their arguments, asking an installed translator
 * first, then the built-in catalogue where compiled in, and otherwise using the key itself.
 */
#include "engine/model/messages.h"

#if defined(QM_HAVE_I18N)
#include "engine/i18n/catalogue.h"
#endif

namespace qm::model {
namespace {
Translator& activeTranslator() {
  static Translator translator;
  return translator;
}
}  // namespace

void setTranslator(Translator translator) { activeTranslator() = std::move(translator); }

std::string fillPlaceholders(std::string_view text, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '{') {
      size_t j = i + 1;
      size_t index = 0;
      bool digits = false;
      // Reads at most five digits, which keeps the index small; a longer number is copied as plain
      // text.
      while (j < text.size() && text[j] >= '0' && text[j] <= '9' && j - i < 6) {
        index = index * 10 + static_cast<size_t>(text[j] - '0');
        digits = true;
        ++j;
      }
      if (digits && j < text.size() && text[j] == '}' && index < args.size()) {
        // Inserted arguments are not scanned again, so an argument that itself contains {0}
        // appears literally.
        out += args[index];
        i = j + 1;
        continue;
      }
    }
    // Only one character is copied before scanning resumes, so "{{0}" with the argument x gives
    // "{x".
    out += text[i];
    ++i;
  }
  return out;
}

std::string tr(std::string_view key, const std::vector<std::string>& args) {
  if (const Translator& translator = activeTranslator()) {
    std::string text = translator(key);
    return fillPlaceholders(text.empty() ? key : std::string_view(text), args);
  }
#if defined(QM_HAVE_I18N)
  // The language the page chose, filled exactly as the page fills it.
  std::vector<i18n::MessageValue> values(args.begin(), args.end());
  return i18n::active().translate(key, values);
#else
  return fillPlaceholders(key, args);
#endif
}

}  // namespace qm::model
