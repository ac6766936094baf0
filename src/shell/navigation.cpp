/*
 * Controls what a window's web view loads and how it recovers when its web process ends. Three
 * signal handlers share the Window passed as their user data. Policy decisions keep foreign pages
 * out of the view, while a committed load or a dead process starts a new outbox generation. After
 * a crash, the window's start page is loaded again within a limit.
 */
#include "shell/navigation.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>
#include <string_view>

#include "shell/asset_scheme.h"
#include "shell/shell_window.h"

namespace qm::shell {

namespace {

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer window_ptr) {
  // A new page has no channels yet: whatever was queued for the old one is void.
  if (event == WEBKIT_LOAD_COMMITTED)
    static_cast<Window*>(window_ptr)->outbox->next_generation(false);
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer window_ptr) {
  auto* win = static_cast<Window*>(window_ptr);
  // Done before the reason is checked, since the old page is gone however its process ended.
  win->outbox->next_generation(false);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // Reload, but not forever: a page that kills its web process on every load would spin.
  const auto now = std::chrono::steady_clock::now();
  // Only crashes of the last 60 seconds count. With crashes at 0, 10, 20, 30, 40 and 50 seconds,
  // the first five reload the page and the sixth makes the size 6 and stops.
  while (!win->crashes.empty() && now - win->crashes.front() > std::chrono::seconds(60))
    win->crashes.pop_front();
  win->crashes.push_back(now);
  if (win->crashes.size() > 5) return;
  const std::string uri = std::string(kOwnOrigin) + win->spec.page;
  webkit_web_view_load_uri(view, uri.c_str());
}

bool allowed_in_view(const char* uri) {
  if (!uri) return false;
  const std::string_view u(uri);
  return is_own_page(uri) || u == "app://localhost" || u.starts_with("blob:app://localhost/") ||
         u.starts_with("data:") || u == "about:blank" || u.starts_with("about:srcdoc");
}

void open_externally(Window& win, const char* uri) {
  const std::string_view u(uri ? uri : "");
  // Only web and mail links reach the desktop's handlers; a null URI becomes an empty string and
  // is dropped with the rest.
  if (!(u.starts_with("https://") || u.starts_with("http://") || u.starts_with("mailto:"))) return;
  gtk_show_uri_on_window(GTK_WINDOW(win.window), uri, GDK_CURRENT_TIME, nullptr);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer window_ptr) {
  auto* win = static_cast<Window*>(window_ptr);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION ||
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    // The editor is the only page this window shows; links to the web open in the browser.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !allowed_in_view(uri)) {
      // A new-window request is refused even for an own page. Without a user gesture nothing opens
      // outside either, so a script cannot launch the browser by itself.
      if (webkit_navigation_action_is_user_gesture(action)) open_externally(*win, uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  // Leaves the decision to WebKit's default handling; TRUE above means it has been settled here.
  return FALSE;
}

}  // namespace

void connect_navigation(Window& win) {
  GtkWidget* view = GTK_WIDGET(win.view);
  // The handlers keep the plain address of `win`, so it must stay valid and unmoved for as long as
  // the view can emit these signals.
  g_signal_connect(view, "load-changed", G_CALLBACK(&on_load_changed), &win);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&on_web_process_terminated), &win);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&on_decide_policy), &win);
}

}  // namespace qm::shell
