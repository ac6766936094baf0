// The app:// scheme: the application's own pages, served from the compiled asset table under
// app://localhost with the content security policy. Private to the shell.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "shell/shell.h"

namespace qm::shell {

// The origin of the application's own pages, with the path's leading slash.
inline constexpr std::string_view kOwnOrigin = "app://localhost/";

// True for a URI of one of the application's own pages.
bool is_own_page(const char* uri);

// Serves the scheme in every web view of `context` from `options` (its assets and policy),
// which must outlive the context.
void register_app_scheme(WebKitWebContext* context, const ShellOptions& options);

}  // namespace qm::shell
