// The language of the names the engine writes into documents (default layer and mask names,
// "Untitled project"): one of the editor's catalogue tables, as the page loads it.
#pragma once

#include <string>

namespace qm::mcp::headless {

// Loads the table for `code` from the editor's tables folder (QUILLMOTE_I18N_TABLES overrides
// it). False with `why` set when there is none; the source-language texts then stay.
bool use_locale(const std::string& code, std::string& why);

}  // namespace qm::mcp::headless
