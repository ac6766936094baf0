/*
 * Turns a JSON table into a map from source text to translation and answers lookups, falling back
 * to the key itself. Parsing hands its value to from_json, which reports a refusal as error text
 * beside an empty catalogue. A Localiser pairs one such table with a language code, and its
 * translations pass through the lookup and then format_message. active() shares a single Localiser
 * across the process.
 */
#include "engine/i18n/catalogue.h"

#include <utility>

#include "engine/json/value.h"

namespace qm::i18n {

bool is_language(std::string_view code) noexcept {
  for (const Language& language : kLanguages)
    if (language.code == code) return true;
  return false;
}

Catalogue::Load Catalogue::parse(std::string_view json_text) {
  json::ParseResult parsed = json::parse(json_text);
  if (!parsed)
    return {Catalogue(), "The catalogue table is not valid JSON: " + parsed.error->message + "."};
  return from_json(parsed.value);
}

Catalogue::Load Catalogue::from_json(const json::Value& table) {
  if (!table.is_object())
    return {Catalogue(), "A catalogue table must be a JSON object of strings."};
  Catalogue catalogue;
  for (const json::Member& member : table.members()) {
    // The page ignores entries that are not text, so the engine does too: one
    // bad entry must not cost the whole language.
    if (!member.value.is_string()) continue;
    catalogue.entries_.insert_or_assign(std::string(member.name()),
                                        std::string(member.value.as_string()));
  }
  // The empty error is what Load::ok() reads as success, even when no entry was kept.
  return {std::move(catalogue), std::string()};
}

const std::string* Catalogue::find(std::string_view key) const noexcept {
  // The map's transparent std::less<> compares the view directly, so this noexcept lookup builds
  // no temporary string.
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

std::string_view Catalogue::text(std::string_view key) const noexcept {
  const std::string* entry = find(key);
  return entry ? std::string_view(*entry) : key;
}

std::string Catalogue::translate(std::string_view key,
                                 const std::vector<MessageValue>& values) const {
  return format_message(text(key), values);
}

bool Localiser::set_language(std::string_view code, Catalogue table) {
  // Tested before either member is written, so a refusal keeps the old language and table
  // together.
  if (!is_language(code)) return false;
  language_ = std::string(code);
  catalogue_ = code == kSourceLanguage ? Catalogue() : std::move(table);
  return true;
}

std::string_view Localiser::text(std::string_view key) const noexcept {
  return language_ == kSourceLanguage ? key : catalogue_.text(key);
}

std::string Localiser::translate(std::string_view key,
                                 const std::vector<MessageValue>& values) const {
  return format_message(text(key), values);
}

Localiser& active() {
  static Localiser localiser;
  return localiser;
}

}  // namespace qm::i18n
