#include "shell/webview_downloads.h"

#include <glib/gstdio.h>

#include "shell/downloads.h"

namespace qm::shell {

namespace {

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  auto path = reserve_download_path(download_directory(), suggested ? suggested : "");
  if (!path) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // The name was reserved by creating the (empty) file, so WebKit must write over it.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, path->c_str());
  return TRUE;
}
void on_download_failed(WebKitDownload* download, GError*, gpointer) {
  // Leave no empty or partial file behind under the reserved name.
  if (const char* destination = webkit_download_get_destination(download)) {
    if (g_str_has_prefix(destination, "file://")) {
      gchar* file = g_filename_from_uri(destination, nullptr, nullptr);
      if (file) g_unlink(file);
      g_free(file);
    } else {
      g_unlink(destination);
    }
  }
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
}

}  // namespace

void handle_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(&on_download_started), nullptr);
}

}  // namespace qm::shell
