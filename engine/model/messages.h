// User-visible strings that the model writes into documents (default layer names,
// mask names, labels) go through one function so that the active catalogue decides
// their language. Keys are the catalogue's source-language strings.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::model {

// Returns the translation of a key, or an empty string when the table has none.
using Translator = std::function<std::string(std::string_view key)>;

// Installs the catalogue lookup used by tr(); an empty function restores the
// source-language texts. Documents are edited on one thread, so this is plain state.
void setTranslator(Translator translator);

// Replaces {0}, {1}, ... with the given arguments; a placeholder without an
// argument is left as it is, so a missing value stays visible instead of vanishing.
std::string fillPlaceholders(std::string_view text, const std::vector<std::string>& args);

// The catalogue text for a key (the key itself when untranslated), filled with args.
std::string tr(std::string_view key, const std::vector<std::string>& args = {});

}  // namespace qm::model
