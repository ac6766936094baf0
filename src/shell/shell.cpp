/*
 * Creates the application's web view windows, keeps them by label and runs the main loop until the
 * last one is gone. create_window wires a Window record to the page script, the message handler
 * and the window signals, and the other calls look that record up by its label. Closing takes two
 * steps: on_delete asks the page to finish, then finish_close destroys the window, and on_destroy
 * takes the record out of the map. A file dialog fills one slot in the record and ends through
 * end_save_dialog, whether the user answers or the window goes away.
 */
#include "shell/shell.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <stdexcept>

#include "shell/asset_scheme.h"
#include "shell/main_thread.h"
#include "shell/navigation.h"
#include "shell/open_dialog.h"
#include "shell/page_messages.h"
#include "shell/page_script.h"
#include "shell/shell_window.h"
#include "shell/webview_downloads.h"
#include "shell/window_frame.h"

namespace qm::shell {

namespace {

// --- closing: the page finishes its work first ---------------------------------------------
void finish_close(CloseWait& wait) {
  // The page's answer and the timeout both end here. The first clears armed; the second must
  // return before it touches wait.win, whose record may be freed by then.
  if (!wait.armed) return;
  wait.armed = false;
  // The timer is still pending when the page answered first. On a timeout it is already 0, so the
  // running source is not removed a second time.
  if (wait.timer) g_source_remove(std::exchange(wait.timer, 0));
  gtk_widget_destroy(wait.win->window);
}

// The shared pointer belongs to the source; GLib deletes it through the destroy function once this
// call has returned, so wait stays valid throughout.
gboolean on_close_timeout(gpointer held) {
  CloseWait& wait = **static_cast<std::shared_ptr<CloseWait>*>(held);
  wait.timer = 0;  // this source ends with this call
  finish_close(wait);
  return G_SOURCE_REMOVE;
}

// The page's handlers have settled, or the page could not run them (gone, crashed): close.
void on_page_flushed(GObject* source, GAsyncResult* result, gpointer held_ptr) {
  // Takes over the pointer made for this call. The answer can arrive after the timeout has
  // destroyed the window; the wait still exists then, but is no longer armed.
  std::unique_ptr<std::shared_ptr<CloseWait>> held(
      static_cast<std::shared_ptr<CloseWait>*>(held_ptr));
  GError* error = nullptr;
  // The result is fetched just to release it: value or error, the window closes.
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  finish_close(**held);
}

// Every close request lands here: the page's close operation (gtk_window_close) and the
// window manager's close button alike. The window stays until the page has flushed.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer window_ptr) {
  auto* win = static_cast<Window*>(window_ptr);
  // A second click on the close button must not start a second wait. TRUE keeps GTK from
  // destroying the window by default.
  if (win->close_wait || !win->view) return TRUE;  // already asking the page
  auto wait = std::make_shared<CloseWait>();
  wait->win = win;
  win->close_wait = wait;
  using Held = std::shared_ptr<CloseWait>;
  // The timer and the page call each get their own heap copy of the shared pointer, so the wait
  // lasts until the later of the two is done, in whichever order they end.
  wait->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(kBeforeCloseWait.count()),
                                   &on_close_timeout, new Held(wait),
                                   [](gpointer held) { delete static_cast<Held*>(held); });
  const std::string_view body = kBeforeCloseCall;
  webkit_web_view_call_async_javascript_function(
      win->view, body.data(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      &on_page_flushed, new Held(wait));
  return TRUE;
}

// --- save dialog --------------------------------------------------------------------------
void end_save_dialog(Window& win, SaveChoice choice) {
  // Emptying the slot first makes a second call harmless: a dialog that was answered is not
  // reported again as a cancel when its window is destroyed.
  GtkFileChooserNative* dialog = std::exchange(win.save_dialog, nullptr);
  if (!dialog) return;
  // Moved out before it is called, so the callback can open the next dialog and fill save_done
  // again.
  SaveDialogDone done = std::move(win.save_done);
  // Disconnected before the dialog is destroyed, so no further response can reach this window. It
  // finds the handler by the window pointer given when connecting.
  g_signal_handlers_disconnect_by_data(dialog, &win);
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
  // Possibly inside the dialog's own response signal: let go of it afterwards.
  g_idle_add(
      [](gpointer d) -> gboolean {
        g_object_unref(d);
        return G_SOURCE_REMOVE;
      },
      dialog);
  if (done) done(std::move(choice));
}

// Serves the save and the open dialog. A response other than accept leaves the choice empty, which
// is a cancel. Accepting /home/u/art/a.json makes /home/u/art the starting folder for the next
// file dialog in any window.
void on_save_response(GtkNativeDialog* dialog, gint response, gpointer window_ptr) {
  auto* win = static_cast<Window*>(window_ptr);
  SaveChoice choice;
  if (response == GTK_RESPONSE_ACCEPT) {
    // The name is null when the chosen place has no local path; that is reported as an error, not
    // as a cancel.
    gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (file) {
      choice.path = std::filesystem::path(file);
      win->shell->save_folder = choice.path->parent_path();
    } else {
      choice.error = "The chosen place is not a folder on this computer.";
    }
    g_free(file);
  }
  end_save_dialog(*win, std::move(choice));
}

// What a window holds beyond its widgets, let go when it is destroyed: a pending close is
// disarmed, an open save dialog ends as a cancel.
void release(Window& win) {
  // The call into the page cannot be taken back, and its callback still holds the wait; clearing
  // armed turns that callback into a no-op.
  if (auto wait = std::move(win.close_wait)) {
    wait->armed = false;
    if (wait->timer) g_source_remove(std::exchange(wait->timer, 0));
  }
  end_save_dialog(win, {});
}

// The open dialog is ended first, while the record is still complete. Then the outbox is closed
// and the widget pointers are cleared, so that later calls see a window that is gone.
void on_destroy(GtkWidget*, gpointer window_ptr) {
  auto* win = static_cast<Window*>(window_ptr);
  Shell::Impl* self = win->shell;
  release(*win);
  // Channels may outlive the window because they share the outbox; from here on their sends return
  // false.
  win->outbox->next_generation(true);
  win->view = nullptr;
  win->window = nullptr;
  const std::string label = win->spec.label;
  // Destroyed from inside its own signal: free the record once GTK is done with it.
  auto node = self->windows.extract(label);
  // extract has taken the entry out of the map without freeing the record, and release hands the
  // record to the idle callback.
  auto* record = node.mapped().release();
  g_idle_add(
      [](gpointer p) -> gboolean {
        delete static_cast<Window*>(p);
        return G_SOURCE_REMOVE;
      },
      record);
  // The entry has left the map by now, so the last window finds it empty and ends run(); with two
  // windows open, closing one leaves the loop running.
  if (self->windows.empty() && self->loop) g_main_loop_quit(self->loop);
}

}  // namespace

// Must run on the thread that will run the main loop, since it declares the calling thread the
// main one. The scheme and the download handling are set up on the context before a window can
// load a page from it.
Shell::Shell(ShellOptions options) : impl_(std::make_unique<Impl>()) {
  set_main_thread();
  impl_->options = std::move(options);
  const std::string& id = impl_->options.identifier;

  // The web view's storage (IndexedDB, local storage, caches) lives beside, not inside, the
  // application's data directory, which holds only the host's own files.
  const std::string data = std::string(g_get_user_data_dir()) + "/" + id + "-webview";
  const std::string cache = std::string(g_get_user_cache_dir()) + "/" + id + "-webview";
  // The ratio is passed only when the options hold one; otherwise WebKit keeps its own default.
  WebKitWebsiteDataManager* manager =
      impl_->options.origin_storage_ratio
          ? webkit_website_data_manager_new(
                "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(),
                "origin-storage-ratio", *impl_->options.origin_storage_ratio, nullptr)
          : webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                            "base-cache-directory", cache.c_str(), nullptr);
  impl_->context = webkit_web_context_new_with_website_data_manager(manager);
  // The context holds its own reference to the manager.
  g_object_unref(manager);
  if (!impl_->context) throw std::runtime_error("the web view context could not be created");
  webkit_web_context_set_cache_model(impl_->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // WebKit has read the inspector address by now; programs started from here (the browser,
  // for one) must not try to open an inspector on the same port.
  g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");

  register_app_scheme(impl_->context, impl_->options);
  handle_downloads(impl_->context);
}

// Destroys windows that are still open without going through on_delete, so their pages are not
// asked to finish first.
Shell::~Shell() {
  for (auto& [label, win] : impl_->windows)
    if (win->window) {
      // release ends an open dialog as a cancel, so its callback still gets an answer.
      release(*win);
      // Without this, on_destroy would take the entry out of the map while this loop walks over
      // it, and would hand the record to an idle callback as well.
      g_signal_handlers_disconnect_by_data(win->window, win.get());
      gtk_widget_destroy(win->window);
    }
  // The records are freed after their widgets, and the context after both.
  impl_->windows.clear();
  if (impl_->context) g_object_unref(impl_->context);
  if (impl_->loop) g_main_loop_unref(impl_->loop);
}

// Call it before a Shell is constructed: the constructor creates the context and then removes the
// variable again. A value already in the environment is overwritten.
void Shell::prepare_inspector(const std::string& port) {
  // WebKitGTK serves its inspector over HTTP to any browser: http://127.0.0.1:<port>/.
  const std::string address = "127.0.0.1:" + port;
  g_setenv("WEBKIT_INSPECTOR_HTTP_SERVER", address.c_str(), TRUE);
}

// The handler is looked up for each command, so it may be set after windows exist. Until then,
// commands other than window operations are answered as not found.
void Shell::set_command_handler(CommandHandler handler) { impl_->handler = std::move(handler); }

// The exception covers this one certificate on this one host. Text that is not a valid PEM
// certificate is ignored without a report.
void Shell::allow_tls_certificate(const std::string& pem, const std::string& host) {
  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_pem(pem.c_str(), -1, &error);
  if (!certificate) {
    if (error) g_error_free(error);
    return;
  }
  webkit_web_context_allow_tls_certificate_for_host(impl_->context, certificate, host.c_str());
  g_object_unref(certificate);
}

// Throws on a duplicate label or when a part cannot be created. The record enters the map near the
// end, so a failure before that leaves no half-built window to be found.
void Shell::create_window(const WindowSpec& spec) {
  if (impl_->find(spec.label))
    throw std::runtime_error("a window labelled " + spec.label + " exists already");
  auto win = std::make_unique<Window>();
  win->shell = impl_.get();
  win->spec = spec;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injected into the top frame at document start: frames inside the page get no bridge, and the
  // page's own scripts already find it.
  const std::string script = page_script(spec.label);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  if (!impl_->options.extra_user_script.empty()) {
    WebKitUserScript* extra = webkit_user_script_new(
        impl_->options.extra_user_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, extra);
    webkit_user_script_unref(extra);
  }
  // The detail after "::" limits the signal to this handler's messages. It is connected before the
  // handler is registered, so no message can arrive unheard.
  const std::string signal =
      "script-message-with-reply-received::" + std::string(kMessageHandlerName);
  g_signal_connect(content, signal.c_str(), G_CALLBACK(&on_script_message), win.get());
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content, std::string(kMessageHandlerName).c_str(), nullptr)) {
    g_object_unref(content);
    throw std::runtime_error("the page's command handler could not be registered");
  }

  WebKitSettings* settings = webkit_settings_new();
  // Developer tools are on only when an inspector port was given.
  webkit_settings_set_enable_developer_extras(settings, impl_->options.inspector_port.has_value());
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, FALSE);

  // The context and the content manager can be set only while the view is being constructed, hence
  // the property list instead of setters. The view keeps its own references, so the local ones to
  // content and settings are dropped below.
  GtkWidget* view_widget =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context,
                              "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  if (!view_widget) throw std::runtime_error("the web view could not be created");
  win->view = WEBKIT_WEB_VIEW(view_widget);
  // A drain that runs without a view discards its messages, so the view is attached before the
  // page loads and can ask for channels.
  win->outbox->attach(win->view);

  const GdkRGBA background{spec.background_red, spec.background_green, spec.background_blue,
                           spec.background_alpha};
  webkit_web_view_set_background_color(win->view, &background);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) throw std::runtime_error("the window could not be created");
  win->window = window;
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
  gtk_window_set_decorated(GTK_WINDOW(window), spec.decorations);
  gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
  gtk_window_set_role(GTK_WINDOW(window), spec.label.c_str());
  // One positive value is enough to set the hint: 640 and 0 asks for a minimum width of 640 and a
  // minimum height of 0.
  if (spec.min_width > 0 || spec.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = spec.min_width;
    hints.min_height = spec.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  // The window's own colour shows until the web view has painted its first frame.
  GtkCssProvider* css = gtk_css_provider_new();
  char rule[128];
  // The colour parts run from 0 to 1 and CSS wants 0 to 255; the cast cuts off, so 0.5 becomes
  // 127. Alpha stays a fraction.
  g_snprintf(rule, sizeof rule, "window { background-color: rgba(%d,%d,%d,%.3f); }",
             static_cast<int>(spec.background_red * 255),
             static_cast<int>(spec.background_green * 255),
             static_cast<int>(spec.background_blue * 255), spec.background_alpha);
  gtk_css_provider_load_from_data(css, rule, -1, nullptr);
  // Added to this window's style context, not to the screen, so other windows keep their own
  // colour.
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  // The window now owns the view and destroys it along with itself, which is why on_destroy clears
  // win->view.
  gtk_container_add(GTK_CONTAINER(window), view_widget);
  // The record stays at its heap address when win is moved into the map, so the pointer given to
  // the signal handlers remains valid.
  Window* record = win.get();
  connect_window_frame(*record);
  connect_navigation(*record);
  g_signal_connect(window, "delete-event", G_CALLBACK(&on_delete), record);
  g_signal_connect(window, "destroy", G_CALLBACK(&on_destroy), record);
  impl_->windows.emplace(spec.label, std::move(win));

  const std::string uri = std::string(kOwnOrigin) + spec.page;
  // Loading starts last, when the script, the message handler and the navigation hooks are in
  // place for the first page.
  webkit_web_view_load_uri(record->view, uri.c_str());
  gtk_widget_grab_focus(view_widget);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
}

bool Shell::has_window(std::string_view label) const { return impl_->find(label) != nullptr; }

// An unknown label is ignored. A hidden or minimized window is brought back before it asks for
// focus.
void Shell::present(std::string_view label) {
  Window* win = impl_->find(label);
  if (!win || !win->window) return;
  GtkWindow* window = GTK_WINDOW(win->window);
  gtk_widget_show(win->window);
  gtk_window_deiconify(window);
  guint32 timestamp = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  // Window managers refuse focus requests without a recent timestamp.
  GdkWindow* gdk_window = gtk_widget_get_window(win->window);
  // Checked at run time too, because a build with X11 support can also run on Wayland; there
  // GDK_CURRENT_TIME is passed on.
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) timestamp = gdk_x11_get_server_time(gdk_window);
#endif
  gtk_window_present_with_time(window, timestamp);
}

// Binds the id to the page shown at this moment, so call it before that page can be replaced.
// Channel ids start at 1 in each page, and an id kept across a navigation could hit a channel of
// the new page. An unknown label gives an empty Channel.
Channel Shell::channel(std::string_view label, std::uint64_t id) {
  Window* win = impl_->find(label);
  if (!win) return {};
  auto outbox = win->outbox;
  return Channel(id, outbox_channel(outbox, outbox->generation(), id));
}

// A refusal calls done before this returns; otherwise done runs later, when the dialog ends. A
// closing window is refused because it is about to be destroyed along with its dialog.
void Shell::choose_save_path(std::string_view label, SaveDialogSpec spec, SaveDialogDone done) {
  Window* win = impl_->find(label);
  if (!win || !win->window) return done({std::nullopt, "The window to save from is gone."});
  if (win->close_wait) return done({std::nullopt, "The window is closing."});
  if (win->save_dialog) return done({std::nullopt, "A save dialog is open already."});
  std::error_code ec;
  // The test fails when the folder is not set yet or has been removed since the last dialog.
  const std::filesystem::path folder = std::filesystem::is_directory(impl_->save_folder, ec)
                                           ? impl_->save_folder
                                           : default_save_folder();
  win->save_dialog = new_save_dialog(GTK_WINDOW(win->window), spec, folder);
  win->save_done = std::move(done);
  g_signal_connect(win->save_dialog, "response", G_CALLBACK(&on_save_response), win);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(win->save_dialog));
}

// Sharing the response handler means that a file opened here also moves the folder in which the
// next save dialog starts.
void Shell::choose_open_path(std::string_view label, OpenDialogSpec spec, SaveDialogDone done) {
  Window* win = impl_->find(label);
  if (!win || !win->window) return done({std::nullopt, "The window to open from is gone."});
  if (win->close_wait) return done({std::nullopt, "The window is closing."});
  if (win->save_dialog) return done({std::nullopt, "A file dialog is open already."});
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::is_directory(impl_->save_folder, ec)
                                           ? impl_->save_folder
                                           : default_save_folder();
  // The same slot and answer as the save dialog: one file dialog per window, a window that
  // closes ends it as a cancel.
  win->save_dialog = new_open_dialog(GTK_WINDOW(win->window), spec, folder);
  win->save_done = std::move(done);
  g_signal_connect(win->save_dialog, "response", G_CALLBACK(&on_save_response), win);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(win->save_dialog));
}

void Shell::emit(std::string_view label, std::string_view event,
                 const boost::json::value& payload) {
  if (Window* win = impl_->find(label); win && win->view) emit_event(win->view, event, payload);
}

// Without a window nothing would end the loop through on_destroy, so it returns at once. The loop
// object is kept for a later run.
void Shell::run() {
  if (impl_->windows.empty()) return;
  if (!impl_->loop) impl_->loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(impl_->loop);
}

// Before the first run there is no loop, and the call has no effect.
void Shell::quit() {
  if (impl_->loop) g_main_loop_quit(impl_->loop);
}

// The body is the inside of an async function, so it must return its result: "return 1 + 1;" calls
// done with true and "2". done runs at once if the window is gone, else later from the main loop.
void Shell::evaluate(std::string_view label, std::string body,
                     std::function<void(bool ok, std::string json_or_error)> done) {
  Window* win = impl_->find(label);
  if (!win || !win->view) {
    done(false, "no such window");
    return;
  }
  using Done = std::function<void(bool, std::string)>;
  webkit_web_view_call_async_javascript_function(
      win->view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back the heap copy of done that was passed as data, so it is freed on both ways
        // out.
        std::unique_ptr<Done> callback(static_cast<Done*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        // No value means that the evaluation failed. The message is copied into the callback's
        // string before the error that owns it is freed.
        if (!value) {
          (*callback)(false, error ? error->message : "evaluation failed");
          if (error) g_error_free(error);
          return;
        }
        // Undefined, or a value that has no JSON form, is reported as "null", so the caller gets
        // JSON text on success.
        gchar* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        (*callback)(true, json ? json : "null");
        g_free(json);
        g_object_unref(value);
      },
      new Done(std::move(done)));
}

}  // namespace qm::shell
