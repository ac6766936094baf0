// The platform layer on GTK 3 + WebKitGTK 4.1: undecorated windows with one web view each,
// pages served from the compiled asset table under app://localhost with the content security
// policy, commands from the page with JSON arguments and answers from any thread, ordered
// channels and events from host to page, window operations, downloads into the user's
// download folder, the native save dialog, a last word for the page before its window closes,
// and reloading a page whose web process died.
//
// Threads: create and use a Shell on the GTK main thread. Replies and channel sends may come
// from any thread; they are queued and handed to WebKit on the main thread.
#pragma once

#include <boost/json/object.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/asset_table.h"
#include "shell/host_api.h"
#include "shell/open_dialog.h"
#include "shell/save_dialog.h"

namespace qm::shell {

struct WindowSpec {
  std::string label;
  std::string page;  // asset path without the leading slash
  std::string title;
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;
  double background_red = 0, background_green = 0, background_blue = 0, background_alpha = 1;
  bool decorations = true;
  bool resizable = true;
};

struct ShellOptions {
  std::string identifier;  // names the web view's storage folders and the window class
  std::string content_security_policy;
  const AssetTable* assets = nullptr;
  // Extra browser arguments (kept for diagnostics; WebKitGTK takes none).
  std::optional<std::string> browser_arguments;
  // Remote inspection of the web views: WebKit's inspector served on 127.0.0.1:<port>.
  std::optional<std::string> inspector_port;
  // One more script injected at document start, after the page interface (test aids).
  std::string extra_user_script;
  // The share of the storage volume each origin's web storage may use (0..1); unset: WebKit's
  // own quota. Test builds lower it to make storage run full.
  std::optional<double> origin_storage_ratio;
};

// Handles one invocation from a page. Returns false when the name is not its own; the shell
// then answers with its not-found error.
using CommandHandler = std::function<bool(std::string_view name, const boost::json::object& args,
                                          std::string_view window_label, Reply& reply)>;

// How long a closing window waits for its page's before-close handlers (page_script.h).
inline constexpr std::chrono::milliseconds kBeforeCloseWait{3000};

class Shell {
 public:
  // Must be called after gtk_init_check() succeeded. The inspector environment has to be set
  // before this (see prepare_inspector).
  explicit Shell(ShellOptions options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Sets WebKit's inspector server address for `port`; call before any WebKit object exists.
  static void prepare_inspector(const std::string& port);

  void set_command_handler(CommandHandler handler);

  // Creates the window and its web view, shows it and starts loading its page. Throws
  // std::runtime_error when the window or web view cannot be created.
  //
  // A window asked to close (the page's close operation, the window manager's close button)
  // first lets its page finish its work: it runs the page's before-close handlers and closes
  // when they have all settled, or after kBeforeCloseWait, whichever comes first.
  void create_window(const WindowSpec& spec);
  bool has_window(std::string_view label) const;

  // Shows, un-minimises and focuses the window; each step's failure is ignored. Does nothing
  // when no window has that label.
  void present(std::string_view label);

  // A channel handle for channel `id` of the page currently shown in window `label`.
  Channel channel(std::string_view label, std::uint64_t id);
  // Accepts exactly this certificate (PEM) from `host` in every web view, on top of the normal
  // verification; the caller has verified it. Main thread only.
  void allow_tls_certificate(const std::string& pem, const std::string& host);

  // Opens the save dialog over window `label`; `done` is called once, on the main thread, with
  // the user's choice. One dialog at a time per window: a second request fails at once. A
  // window that closes ends its dialog as a cancel. Main thread only.
  void choose_save_path(std::string_view label, SaveDialogSpec spec, SaveDialogDone done);

  // Opens the open dialog over window `label`, with the same rules as the save dialog (one file
  // dialog at a time per window); the choice is an existing file. Main thread only.
  void choose_open_path(std::string_view label, OpenDialogSpec spec, SaveDialogDone done);

  // Emits an event to the page of window `label`.
  void emit(std::string_view label, std::string_view event, const boost::json::value& payload);

  // Runs the event loop until the last window has closed.
  void run();
  // Ends the event loop.
  void quit();

  // Evaluates an async function body in the page of window `label` (a test aid); `done`
  // receives the JSON text of the result, or an error.
  void evaluate(std::string_view label, std::string body,
                std::function<void(bool ok, std::string json_or_error)> done);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm::shell
