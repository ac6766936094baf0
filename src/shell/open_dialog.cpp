/*
 * Builds a native dialog for choosing one existing local file. The spec supplies the title and the
 * accepted types, and the folder is where browsing starts. The dialog is returned without being
 * shown, so showing it, handling the response and releasing it fall to the caller.
 */
#include "shell/open_dialog.h"

#include <gtk/gtk.h>

#include <system_error>

namespace qm::shell {

namespace {
std::string converted(const std::string& text, gchar* (*convert)(const gchar*, gssize)) {
  // -1 means the text ends at its NUL. GLib returns a new string, which is copied and then
  // released with g_free.
  gchar* out = convert(text.c_str(), -1);
  std::string result = out;
  g_free(out);
  return result;
}
}  // namespace

GtkFileChooserNative* new_open_dialog(GtkWindow* parent, const OpenDialogSpec& spec,
                                      const std::filesystem::path& folder) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      spec.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  // The host reads the file itself, with plain file calls.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // With no types given, no filter is added and the chooser does not restrict files. Otherwise a
  // file matching any one pattern or MIME type is listed.
  if (!spec.extensions.empty() || !spec.mime_types.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    for (const auto& extension : spec.extensions) {
      // Patterns match case-sensitively here: "*.json" and "*.JSON" are both this type.
      gtk_file_filter_add_pattern(filter, ("*." + converted(extension, g_ascii_strdown)).c_str());
      gtk_file_filter_add_pattern(filter, ("*." + converted(extension, g_ascii_strup)).c_str());
    }
    for (const auto& mime : spec.mime_types) gtk_file_filter_add_mime_type(filter, mime.c_str());
    gtk_file_filter_set_name(filter, spec.filter_name.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_filter_set_name(all, "*");
    gtk_file_chooser_add_filter(chooser, all);
    // Preselects the specific filter; the "*" one remains available for files with unusual names.
    gtk_file_chooser_set_filter(chooser, filter);
  }
  std::error_code ec;
  // The error-code form does not throw; a missing or unreadable folder just leaves the chooser's
  // own starting place.
  if (std::filesystem::is_directory(folder, ec))
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  return dialog;
}

}  // namespace qm::shell
