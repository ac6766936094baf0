// `open_file` on the application's command surface: the user chooses a file in the native open
// dialog, the host reads it and hands its bytes to the page. The page names the file types it
// reads; it never sees or sends a path.
//
//   arguments  filterName (text), extensions (list of text such as "json", without dots),
//              mimeTypes (list of text, optional), title (text, optional: the dialog's title)
//   result     {opened: true, name: <the file's base name>, size: <bytes>, base64: <contents>},
//              or {opened: false} when the user cancels
//   failure    one sentence: the dialog could not be opened, the file could not be read, or
//              it is larger than kOpenFileLimit
#pragma once

#include <cstdint>
#include <functional>

#include "main/commands.h"
#include "shell/open_dialog.h"
#include "shell/save_dialog.h"

namespace qm {

inline constexpr std::string_view kOpenFileCommand = "open_file";
// The largest file handed to the page: its bytes cross into the web view as base64 text, and
// the page's readers refuse anything near this anyway.
inline constexpr std::uintmax_t kOpenFileLimit = 64ull * 1024 * 1024;

// Opens the dialog for `spec` and calls `done` once with the user's choice (the shell's
// Shell::choose_open_path, or a stand-in in tests).
using ChooseOpenPath = std::function<void(shell::OpenDialogSpec spec, shell::SaveDialogDone done)>;

// The dialog's parameters as the command reads them. Throws ArgumentError (through `args`).
shell::OpenDialogSpec read_open_file_request(const ArgReader& args);

// Registers the command; reading happens on a thread of its own. `limit` is kOpenFileLimit
// except in tests.
void register_open_file_command(CommandRegistry& registry, ChooseOpenPath choose,
                                std::uintmax_t limit = kOpenFileLimit);

}  // namespace qm
