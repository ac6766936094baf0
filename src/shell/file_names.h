// File names that come from the page. The page names a file only by its base name: whatever
// it sends as a path or a folder is dropped here, before any file is made.
#pragma once

#include <string>
#include <string_view>

namespace qm::shell {

// `suggested` reduced to a plain base name: everything up to the last '/' or '\' goes, control
// characters become '_', trailing spaces go, and a name longer than 200 bytes is shortened
// keeping its extension. Names left empty, "." or ".." become `fallback`.
std::string plain_file_name(std::string_view suggested, std::string_view fallback);

}  // namespace qm::shell
