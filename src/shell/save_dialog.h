// The native save dialog: the user chooses where a file goes; the page only proposes a base
// name and a file type. Nothing here touches the file itself.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkFileChooserNative GtkFileChooserNative;

namespace qm::shell {

struct SaveDialogSpec {
  std::string title;                    // the dialog's title
  std::string suggested_name;           // a plain base name, see plain_file_name
  std::string filter_name;              // the file type as the user reads it: "Lottie JSON"
  std::vector<std::string> extensions;  // without dots: {"json"}
  std::string mime_type;                // empty when the page named none
};

// How a dialog ended: a chosen file (`path`), a cancel (neither member set) or a failure
// (`error`, one sentence).
struct SaveChoice {
  std::optional<std::filesystem::path> path;
  std::string error;
};
using SaveDialogDone = std::function<void(SaveChoice)>;

// The folder a dialog opens in when this run has not saved anywhere yet: the user's documents
// folder when one is configured, else the home folder.
std::filesystem::path default_save_folder();

// A save dialog over `parent`, modal, asking before it replaces a file, showing only the spec's
// file type, opened in `folder` with the suggested name filled in. Not shown yet. Main thread.
GtkFileChooserNative* new_save_dialog(GtkWindow* parent, const SaveDialogSpec& spec,
                                      const std::filesystem::path& folder);

}  // namespace qm::shell
