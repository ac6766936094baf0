/*
 * Checks a language code, loads its JSON table and makes it the active catalogue, reporting the
 * first failure through `why`.
 */
#include "mcp/headless/locale.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/i18n/catalogue.h"
#include "engine/json/value.h"

namespace qm::mcp::headless {

bool use_locale(const std::string& code, std::string& why) {
  if (code == i18n::kSourceLanguage) return true;
  // Only a to z passes, so "../de" or "pt-BR" is refused before the code becomes part of a path.
  for (char c : code)
    if (c < 'a' || c > 'z') {
      why = "unknown locale '" + code + "'";
      return false;
    }
  const char* dir = std::getenv("QUILLMOTE_I18N_TABLES");
  std::filesystem::path path =
      std::filesystem::path(dir && *dir ? dir : QM_I18N_TABLES) / (code + ".json");
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  json::ParseResult parsed = json::parse(text.str());
  if (!in || !parsed) {
    why = "no catalogue table " + path.string();
    return false;
  }
  i18n::Catalogue::Load load = i18n::Catalogue::from_json(parsed.value);
  if (!load.ok()) {
    why = load.error;
    return false;
  }
  // Reached only after the checks above, so a failure leaves the active catalogue as it was.
  i18n::active().set_language(code, std::move(load.catalogue));
  return true;
}

}  // namespace qm::mcp::headless
