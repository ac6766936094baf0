/*
 * Sets up GTK's native save dialog from a spec and picks the folder to start in when no other is
 * known. The dialog is returned unshown and without a response handler: the caller connects one,
 * shows the dialog and drops its reference when it has ended.
 */
#include "shell/save_dialog.h"

#include <gtk/gtk.h>

#include <system_error>

namespace qm::shell {

// The documents folder counts only if its path is absolute, differs from home and exists as a
// folder; otherwise home is returned unchecked.
std::filesystem::path default_save_folder() {
  const std::filesystem::path home = g_get_home_dir();
  // user-dirs points unconfigured folders at the home folder, or names none.
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS); dir && dir[0] == '/') {
    std::error_code ec;
    if (std::filesystem::path(dir) != home && std::filesystem::is_directory(dir, ec)) return dir;
  }
  return home;
}

GtkFileChooserNative* new_save_dialog(GtkWindow* parent, const SaveDialogSpec& spec,
                                      const std::filesystem::path& folder) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      spec.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // The host writes the file itself, with plain file calls.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // With neither extensions nor a type no filter is added, since a filter without rules would
  // match no file.
  if (!spec.extensions.empty() || !spec.mime_type.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    // The ASCII conversions ignore the locale; under Turkish rules the "i" of "gif" would not
    // become a plain "I".
    const auto ascii = [](const std::string& text, gchar* (*convert)(const gchar*, gssize)) {
      gchar* converted = convert(text.c_str(), -1);
      std::string out = converted;
      g_free(converted);
      return out;
    };
    for (const auto& extension : spec.extensions) {
      // Patterns match case-sensitively here: "*.json" and "*.JSON" are both this type.
      gtk_file_filter_add_pattern(filter, ("*." + ascii(extension, g_ascii_strdown)).c_str());
      gtk_file_filter_add_pattern(filter, ("*." + ascii(extension, g_ascii_strup)).c_str());
    }
    if (!spec.mime_type.empty()) gtk_file_filter_add_mime_type(filter, spec.mime_type.c_str());
    gtk_file_filter_set_name(filter, spec.filter_name.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  std::error_code ec;
  // The error code form does not throw; a folder that has vanished leaves the choice to GTK.
  if (std::filesystem::is_directory(folder, ec))
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  gtk_file_chooser_set_current_name(chooser, spec.suggested_name.c_str());
  return dialog;
}

}  // namespace qm::shell
