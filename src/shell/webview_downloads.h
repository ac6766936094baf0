// Downloads the pages start: saved into the user's download folder under a name no other file
// has (downloads.h), and removed again when they fail. Private to the shell.
#pragma once

#include <webkit2/webkit2.h>

namespace qm::shell {

// Handles every download started in a web view of `context`.
void handle_downloads(WebKitWebContext* context);

}  // namespace qm::shell
