// The engine's copy of the message catalogue.
//
// Every user-facing text is written in Chinese and is its own key; each other
// language has a flat JSON table from key to translation (the same files the
// editor page ships in editor-app/i18n/tables/). The engine needs them for the
// texts it writes into documents: default layer names, mask names, effect
// names. Those are translated once, when they are created, in the language
// active then, so they must read exactly as the page would show them.
//
// A key the table lacks is shown as the key itself, in Chinese: a missing
// translation stays visible instead of turning into an empty name.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qm::json {
class Value;
}

namespace qm::i18n {

struct Language {
  std::string_view code;
  std::string_view label;  // as the language menu shows it
  std::string_view name;   // English name
};

// Menu order.
inline constexpr std::array<Language, 8> kLanguages{{
    {"zh", "中文", "Chinese"},
    {"en", "En", "English"},
    {"fr", "Français", "French"},
    {"es", "Español", "Spanish"},
    {"ko", "한국어", "Korean"},
    {"ja", "日本語", "Japanese"},
    {"de", "Deutsch", "German"},
    {"pt", "Português", "Portuguese"},
}};

// The language the keys are written in; it has no table.
inline constexpr std::string_view kSourceLanguage = "zh";
// What the editor starts in when nothing is stored.
inline constexpr std::string_view kDefaultLanguage = "en";

bool is_language(std::string_view code) noexcept;

// One value for a numbered placeholder. Numbers are written as JavaScript's
// String(number) writes them, so "{0} 个图层" reads the same whichever side
// filled it. A default-constructed value is missing and fills nothing.
class MessageValue {
 public:
  MessageValue() = default;
  MessageValue(std::nullopt_t) {}
  MessageValue(std::string_view text) : text_(std::string(text)) {}
  MessageValue(const char* text) : text_(std::string(text ? text : "")) {}
  MessageValue(const std::string& text) : text_(text) {}
  MessageValue(std::string&& text) : text_(std::move(text)) {}
  MessageValue(bool b) : text_(b ? "true" : "false") {}
  MessageValue(char) = delete;  // a character is not a number; pass a string
  template <class T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool> &&
                                          !std::is_same_v<T, char>,
                                      int> = 0>
  MessageValue(T number) : text_(number_text(static_cast<double>(number))) {}

  bool missing() const noexcept { return !text_.has_value(); }
  // Empty for a missing value.
  std::string_view text() const noexcept {
    return text_ ? std::string_view(*text_) : std::string_view();
  }

  static std::string number_text(double number);

 private:
  std::optional<std::string> text_;
};

// Replaces each {n} with the n-th value; a missing value, or an n beyond the
// list, gives an empty string. With no values at all the text is returned
// unchanged, placeholders included. One pass: a value that itself contains
// "{1}" is not filled again.
std::string format_message(std::string_view text, const std::vector<MessageValue>& values);

// One language's table.
class Catalogue {
 public:
  struct Load;

  // No entries: every key reads as itself (the source language).
  Catalogue() = default;

  // A table is one JSON object of strings. Members that are not strings are
  // skipped; a duplicated key keeps its last text. Anything else is refused
  // with an English sentence saying why.
  static Load parse(std::string_view json_text);
  static Load from_json(const json::Value& table);

  // The table's own entry, or null.
  const std::string* find(std::string_view key) const noexcept;
  // The entry, or the key itself when the table has none. The view points into
  // this catalogue or into `key`.
  std::string_view text(std::string_view key) const noexcept;
  // text(key) with its placeholders filled.
  std::string translate(std::string_view key, const std::vector<MessageValue>& values = {}) const;

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }

 private:
  std::map<std::string, std::string, std::less<>> entries_;
};

struct Catalogue::Load {
  Catalogue catalogue;
  std::string error;  // empty when loaded
  bool ok() const noexcept { return error.empty(); }
};

// The current language and its table.
class Localiser {
 public:
  // Starts in the default language with no table yet, which reads as the
  // source texts until a table is given (as the page does while it loads one).
  Localiser() = default;

  std::string_view language() const noexcept { return language_; }
  const Catalogue& catalogue() const noexcept { return catalogue_; }

  // Switches to `code` with its table; the source language takes no table and
  // ignores one. An unsupported code changes nothing and returns false.
  bool set_language(std::string_view code, Catalogue table = {});

  std::string_view text(std::string_view key) const noexcept;
  std::string translate(std::string_view key, const std::vector<MessageValue>& values = {}) const;

 private:
  std::string language_{kDefaultLanguage};
  Catalogue catalogue_;
};

// The engine's one localiser, for texts it writes into documents. Documents
// are edited on one thread, so this is plain state.
Localiser& active();

}  // namespace qm::i18n
