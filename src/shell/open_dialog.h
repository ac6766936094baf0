// The native open dialog: the user chooses one existing file; the page only names the file
// types it can read. Reading the file is the caller's business.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkFileChooserNative GtkFileChooserNative;

namespace qm::shell {

struct OpenDialogSpec {
  std::string title;                    // the dialog's title
  std::string filter_name;              // the file types as the user reads them
  std::vector<std::string> extensions;  // without dots: {"json", "lottie"}
  std::vector<std::string> mime_types;  // may be empty
};

// An open dialog over `parent`, modal, choosing one local file, showing the spec's file types
// (and an "all files" choice), opened in `folder`. Not shown yet. Main thread.
GtkFileChooserNative* new_open_dialog(GtkWindow* parent, const OpenDialogSpec& spec,
                                      const std::filesystem::path& folder);

}  // namespace qm::shell
