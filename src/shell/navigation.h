// What a window's web view may show: only the application's own pages (links to the web open
// in the browser), a new page's fresh start for its channels, and reloading a page whose web
// process died. Private to the shell.
#pragma once

namespace qm::shell {

struct Window;

// Connects the navigation and page-lifecycle signals of the window's web view.
void connect_navigation(Window& win);

}  // namespace qm::shell
