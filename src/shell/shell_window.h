// The records behind the shell's handles: one per window, and the shell's own. Private to the
// shell; its parts (page messages, window frame, navigation) work on these records.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "shell/page_messages.h"
#include "shell/save_dialog.h"
#include "shell/shell.h"

namespace qm::shell {

struct Window;

// One close waiting for the page's before-close handlers. The page's answer and the time limit
// both hold it; the first of them closes the window. A window destroyed otherwise disarms it.
struct CloseWait {
  Window* win = nullptr;
  guint timer = 0;
  bool armed = true;
};

struct Window {
  Shell::Impl* shell = nullptr;
  WindowSpec spec;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();
  int last_width = -1, last_height = -1;
  bool last_maximized = false;
  // The last primary-button press on the page: where a title-bar drag starts from.
  bool pressed = false;
  guint press_button = 0;
  gint press_x = 0, press_y = 0;
  guint32 press_time = 0;
  bool resize_cursor = false;
  std::deque<std::chrono::steady_clock::time_point> crashes;
  // The open file dialog (save or open: one at a time) and whom to tell how it ended.
  GtkFileChooserNative* save_dialog = nullptr;
  SaveDialogDone save_done;
  // Set from the close request until the window is destroyed.
  std::shared_ptr<CloseWait> close_wait;
};

struct Shell::Impl {
  ShellOptions options;
  CommandHandler handler;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;  // one per window label, see create_window
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
  GMainLoop* loop = nullptr;
  // Where this run last saved or opened a file: the next file dialog opens there.
  std::filesystem::path save_folder;

  Window* find(std::string_view label) const {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }
};

}  // namespace qm::shell
