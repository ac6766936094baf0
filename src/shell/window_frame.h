// The frame of an undecorated window, drawn by its page: the window operations the page asks
// for (minimise, maximise, close, moving by the title bar), a resize band along the edges, and
// the resize events the page lays itself out by. Private to the shell.
#pragma once

#include <string_view>

#include "shell/host_api.h"

namespace qm::shell {

struct Window;

// Connects the pointer and size signals of the window and its web view.
void connect_window_frame(Window& win);

// Answers the shell's own window operations (page_script.h); false for any other name.
bool window_operation(Window& win, std::string_view name, Reply& reply);

}  // namespace qm::shell
