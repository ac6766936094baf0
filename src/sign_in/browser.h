// Opening the sign-in page in the user's browser.
#pragma once

#include <optional>
#include <string>

namespace qm::sign_in {

// Names a program that opens URLs in place of the desktop's default browser (it receives the
// URL as its only argument; exit status 0 means the page was opened). For setups without a
// desktop, and for the tests, which play the user in the browser.
inline constexpr const char* kBrowserVariable = "QUILLMOTE_DESKTOP_BROWSER";

// Opens `url` with the program named by kBrowserVariable when it is set and not empty, else
// with the desktop's default handler for the URL's scheme. Blocks until the launcher returns;
// the error text when it could not open the URL.
std::optional<std::string> open_in_default_browser(const std::string& url);

// Runs `program` with `url` as its argument and waits for it to end.
std::optional<std::string> run_browser_program(const std::string& program, const std::string& url);

}  // namespace qm::sign_in
