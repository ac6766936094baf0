// `save_file` on the application's command surface: the user chooses the file in the native
// save dialog and the host writes it. The page proposes a name and a file type and hands over
// the contents; it never sees or sends a path.
//
//   arguments  suggestedName (text; reduced to a base name), filterName (text), extensions
//              (list of text such as "json", without dots), mimeType (text, optional), title
//              (text, optional: the dialog's title), and exactly one of text (written as
//              UTF-8) and base64 (decoded, for binary files)
//   result     {saved: true, name: <the chosen file's base name>}, or {saved: false} when the
//              user cancels
//   failure    one sentence: the dialog could not be opened, or the file could not be written
#pragma once

#include <functional>

#include "main/commands.h"
#include "shell/save_dialog.h"

namespace qm {

inline constexpr std::string_view kSaveFileCommand = "save_file";

// Opens the dialog for `spec` and calls `done` once with the user's choice (the shell's
// Shell::choose_save_path, or a stand-in in tests).
using ChooseSavePath = std::function<void(shell::SaveDialogSpec spec, shell::SaveDialogDone done)>;

// The dialog's parameters as the command reads them from its arguments, and the bytes to
// write. Throws ArgumentError (through `args`) for a missing or malformed argument.
struct SaveFileRequest {
  shell::SaveDialogSpec dialog;
  std::string bytes;
};
SaveFileRequest read_save_file_request(const ArgReader& args);

// Registers the command. Writing happens on a thread of its own, so a large file does not
// hold up the window.
void register_save_file_command(CommandRegistry& registry, ChooseSavePath choose);

}  // namespace qm
