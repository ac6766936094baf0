#include "shell/shell.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "shell/downloads.h"
#include "shell/json_read.h"
#include "shell/page_script.h"

namespace qm::shell {

namespace {

std::thread::id g_main_thread;

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread; }

// Runs closures on the GTK main thread, in the order they were posted, from any thread.
// g_idle_add is called after the lock is released: handing GLib a source while holding a
// lock that the main thread may need is how such queues deadlock.
class MainThreadQueue {
 public:
  static MainThreadQueue& instance() {
    static MainThreadQueue queue;
    return queue;
  }
  void post(std::function<void()> task) {
    bool schedule = false;
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      schedule = !scheduled_;
      scheduled_ = true;
    }
    if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &MainThreadQueue::drain, this, nullptr);
  }

 private:
  static gboolean drain(gpointer self_ptr) {
    auto* self = static_cast<MainThreadQueue*>(self_ptr);
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(self->mutex_);
      tasks.swap(self->tasks_);
      self->scheduled_ = false;
    }
    for (auto& task : tasks) task();
    return G_SOURCE_REMOVE;
  }
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
};

void run_on_main(std::function<void()> task) {
  if (on_main_thread())
    task();
  else
    MainThreadQueue::instance().post(std::move(task));
}

// Messages for one web view's page, sent from any thread and delivered in order on the main
// thread. The generation changes whenever the page is replaced (navigation, reload after a
// crash) or the window closes; channels of an older generation are dead.
class Outbox : public std::enable_shared_from_this<Outbox> {
 public:
  std::uint64_t generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
  }
  // Main thread only.
  void attach(WebKitWebView* view) { view_ = view; }
  void next_generation(bool closed) {
    std::lock_guard lock(mutex_);
    ++generation_;
    closed_ = closed;
    queue_.clear();
    if (closed) view_ = nullptr;
  }

  bool send(std::uint64_t generation, std::uint64_t channel, boost::json::value message) {
    std::string text = boost::json::serialize(message);
    bool schedule = false;
    {
      std::lock_guard lock(mutex_);
      if (closed_ || generation != generation_) return false;
      queue_.emplace_back(channel, std::move(text));
      schedule = !scheduled_;
      scheduled_ = true;
    }
    if (schedule) {
      auto self = shared_from_this();
      MainThreadQueue::instance().post([self] { self->drain(); });
    }
    return true;
  }

 private:
  void drain() {
    std::deque<std::pair<std::uint64_t, std::string>> queue;
    {
      std::lock_guard lock(mutex_);
      queue.swap(queue_);
      scheduled_ = false;
    }
    if (!view_) return;
    // Consecutive messages of one channel go in one evaluation; the order stays as sent.
    for (std::size_t i = 0; i < queue.size();) {
      const auto channel = queue[i].first;
      std::string list = "[";
      std::size_t j = i;
      for (; j < queue.size() && queue[j].first == channel; ++j) {
        if (j > i) list += ",";
        list += queue[j].second;
      }
      list += "]";
      const std::string script = channel_delivery_script(channel, list);
      webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
      i = j;
    }
  }

  mutable std::mutex mutex_;
  std::uint64_t generation_ = 1;
  bool closed_ = false;
  bool scheduled_ = false;
  std::deque<std::pair<std::uint64_t, std::string>> queue_;
  WebKitWebView* view_ = nullptr;  // main thread only
};

class OutboxChannel final : public ChannelSink {
 public:
  OutboxChannel(std::shared_ptr<Outbox> outbox, std::uint64_t generation, std::uint64_t id)
      : outbox_(std::move(outbox)), generation_(generation), id_(id) {}
  bool send(boost::json::value message) override {
    return outbox_->send(generation_, id_, std::move(message));
  }

 private:
  std::shared_ptr<Outbox> outbox_;
  std::uint64_t generation_, id_;
};

// Answers one script message. The WebKit objects are only touched on the main thread.
class ScriptReplySink final : public ReplySink {
 public:
  ScriptReplySink(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~ScriptReplySink() override {
    if (reply_) finish(false, "The command ended without an answer.");
  }
  void resolve(boost::json::value result) override { finish(true, boost::json::serialize(result)); }
  void reject(std::string message) override { finish(false, std::move(message)); }

 private:
  void finish(bool ok, std::string text) {
    WebKitScriptMessageReply* reply = std::exchange(reply_, nullptr);
    JSCContext* context = std::exchange(context_, nullptr);
    if (!reply) return;
    run_on_main([reply, context, ok, text = std::move(text)] {
      if (ok) {
        // The page script parses the JSON text; a JSCValue built from JSON could not carry
        // a top-level null distinctly from "no answer".
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
      } else {
        webkit_script_message_reply_return_error_message(reply, text.c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

std::string_view kOwnOrigin = "app://localhost/";

bool is_own_page(const char* uri) {
  return uri && std::string_view(uri).substr(0, kOwnOrigin.size()) == kOwnOrigin;
}

}  // namespace

struct Window;

// One close waiting for the page's before-close handlers. The page's answer and the time limit
// both hold it; the first of them closes the window. A window destroyed otherwise disarms it.
struct CloseWait {
  Window* win = nullptr;
  guint timer = 0;
  bool armed = true;
};

struct Window {
  Shell::Impl* shell = nullptr;
  WindowSpec spec;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();
  int last_width = -1, last_height = -1;
  bool last_maximized = false;
  // The last primary-button press on the page: where a title-bar drag starts from.
  bool pressed = false;
  guint press_button = 0;
  gint press_x = 0, press_y = 0;
  guint32 press_time = 0;
  bool resize_cursor = false;
  std::deque<std::chrono::steady_clock::time_point> crashes;
  // The open save dialog and whom to tell how it ended.
  GtkFileChooserNative* save_dialog = nullptr;
  SaveDialogDone save_done;
  // Set from the close request until the window is destroyed.
  std::shared_ptr<CloseWait> close_wait;
};

struct Shell::Impl {
  ShellOptions options;
  CommandHandler handler;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;  // one per window label, see create_window
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
  GMainLoop* loop = nullptr;
  // Where this run last saved a file: the next save dialog opens there.
  std::filesystem::path save_folder;

  Window* find(std::string_view label) const {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  // --- app:// scheme ---------------------------------------------------------------------
  static void serve(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    const bool own = is_own_page(uri) || (uri && std::string_view(uri) == "app://localhost");
    std::optional<std::string> path;
    if (own && self->options.assets)
      path = asset_path_for_url_path(raw_path ? raw_path : "/", "desktop.html");
    const AssetEntry* entry = path ? self->options.assets->find(*path) : nullptr;
    std::optional<std::string> body;
    if (entry) body = self->options.assets->read(*entry);

    const int status = body ? 200 : 404;
    std::string bytes = body ? std::move(*body) : std::string("Not found");
    const char* mime = body ? entry->mime : "text/plain; charset=utf-8";
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes.size()));
    webkit_uri_scheme_response_set_status(response, status, status == 200 ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type(response, mime);
    // set_http_headers replaces every header, Content-Type included: set them all here.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime);
    soup_message_headers_append(headers, "Content-Length", std::to_string(bytes.size()).c_str());
    soup_message_headers_append(headers, "Content-Security-Policy",
                                self->options.content_security_policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(data);
  }

  // --- commands ----------------------------------------------------------------------------
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* script_reply, gpointer window_ptr) {
    auto* win = static_cast<Window*>(window_ptr);
    Reply reply(std::make_unique<ScriptReplySink>(script_reply, jsc_value_get_context(value)));
    win->shell->dispatch(*win, value, reply);
    return TRUE;
  }

  void dispatch(Window& win, JSCValue* value, Reply& reply) {
    if (!is_own_page(webkit_web_view_get_uri(win.view))) {
      reply.error("Commands are only accepted from the application's own pages.");
      return;
    }
    if (!jsc_value_is_string(value)) {
      reply.error("A command must be sent as JSON text.");
      return;
    }
    gchar* text = jsc_value_to_string(value);
    std::optional<boost::json::value> message = parse_json(text ? text : "");
    g_free(text);
    const boost::json::object* object =
        message && message->is_object() ? &message->get_object() : nullptr;
    const auto* cmd = object ? object->if_contains("cmd") : nullptr;
    const auto* args = object ? object->if_contains("args") : nullptr;
    if (!cmd || !cmd->is_string()) {
      reply.error("A command needs a name.");
      return;
    }
    const std::string name(cmd->get_string());
    static const boost::json::object kNoArgs;
    if (args && !args->is_object() && !args->is_null()) {
      reply.error("The arguments of command " + name + " must be an object.");
      return;
    }
    const boost::json::object& arguments = args && args->is_object() ? args->get_object() : kNoArgs;
    if (window_operation(win, name, reply)) return;
    bool handled = false;
    if (handler) {
      try {
        handled = handler(name, arguments, win.spec.label, reply);
      } catch (const std::exception& e) {
        handled = true;
        if (reply.pending()) reply.error(e.what());
      }
    }
    if (!handled) reply.error(command_not_found(name));
  }

  bool window_operation(Window& win, std::string_view name, Reply& reply) {
    GtkWindow* window = GTK_WINDOW(win.window);
    if (name == kWindowIsMaximized) {
      reply.ok(static_cast<bool>(gtk_window_is_maximized(window)));
    } else if (name == kWindowMinimize) {
      gtk_window_iconify(window);
      reply.ok();
    } else if (name == kWindowToggleMaximize) {
      if (gtk_window_is_maximized(window))
        gtk_window_unmaximize(window);
      else
        gtk_window_maximize(window);
      reply.ok();
    } else if (name == kWindowClose) {
      reply.ok();
      // Close after the answer is on its way; closing tears down the page that waits for it.
      GtkWidget* widget = win.window;
      g_object_ref(widget);
      g_idle_add(
          [](gpointer w) -> gboolean {
            gtk_window_close(GTK_WINDOW(w));
            g_object_unref(w);
            return G_SOURCE_REMOVE;
          },
          widget);
    } else if (name == kWindowStartDragging) {
      if (!win.pressed) {
        reply.error("No pointer button is down to move the window with.");
      } else {
        win.pressed = false;
        gtk_window_begin_move_drag(window, static_cast<gint>(win.press_button), win.press_x,
                                   win.press_y, win.press_time);
        reply.ok();
      }
    } else {
      return false;
    }
    return true;
  }

  // --- window events ----------------------------------------------------------------------
  // Without a frame the window has no borders to resize it by: a thin band along the page's
  // edges does that job (not while maximised, and not for windows that cannot be resized).
  static constexpr int kResizeBand = 4;
  static std::optional<GdkWindowEdge> resize_edge(Window& win, double x, double y) {
    GtkWindow* window = GTK_WINDOW(win.window);
    if (!win.spec.resizable || gtk_window_is_maximized(window)) return std::nullopt;
    const GdkWindowState state = gdk_window_get_state(gtk_widget_get_window(win.window));
    if (state & (GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED)) return std::nullopt;
    const int width = gtk_widget_get_allocated_width(GTK_WIDGET(win.view));
    const int height = gtk_widget_get_allocated_height(GTK_WIDGET(win.view));
    const bool left = x < kResizeBand, right = x >= width - kResizeBand;
    const bool top = y < kResizeBand, bottom = y >= height - kResizeBand;
    if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
    if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
    if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
    if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (top) return GDK_WINDOW_EDGE_NORTH;
    if (bottom) return GDK_WINDOW_EDGE_SOUTH;
    if (left) return GDK_WINDOW_EDGE_WEST;
    if (right) return GDK_WINDOW_EDGE_EAST;
    return std::nullopt;
  }
  static const char* cursor_name(GdkWindowEdge edge) {
    switch (edge) {
      case GDK_WINDOW_EDGE_NORTH_WEST:
        return "nw-resize";
      case GDK_WINDOW_EDGE_NORTH_EAST:
        return "ne-resize";
      case GDK_WINDOW_EDGE_SOUTH_WEST:
        return "sw-resize";
      case GDK_WINDOW_EDGE_SOUTH_EAST:
        return "se-resize";
      case GDK_WINDOW_EDGE_NORTH:
        return "n-resize";
      case GDK_WINDOW_EDGE_SOUTH:
        return "s-resize";
      case GDK_WINDOW_EDGE_WEST:
        return "w-resize";
      default:
        return "e-resize";
    }
  }
  static gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer window_ptr) {
    auto* win = static_cast<Window*>(window_ptr);
    if (event->state & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) return FALSE;
    const auto edge = resize_edge(*win, event->x, event->y);
    GdkWindow* target = event->window ? event->window : gtk_widget_get_window(widget);
    if (!edge) {
      if (win->resize_cursor) {
        // Hand the pointer back to the page, which sets its own cursor on the next move.
        gdk_window_set_cursor(target, nullptr);
        win->resize_cursor = false;
      }
      return FALSE;
    }
    GdkCursor* cursor =
        gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor_name(*edge));
    gdk_window_set_cursor(target, cursor);
    if (cursor) g_object_unref(cursor);
    win->resize_cursor = true;
    return TRUE;  // the page would replace the cursor
  }

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer window_ptr) {
    auto* win = static_cast<Window*>(window_ptr);
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
      if (auto edge = resize_edge(*win, event->x, event->y)) {
        gtk_window_begin_resize_drag(
            GTK_WINDOW(win->window), *edge, static_cast<gint>(event->button),
            static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
        return TRUE;
      }
      win->pressed = true;
      win->press_button = event->button;
      win->press_x = static_cast<gint>(event->x_root);
      win->press_y = static_cast<gint>(event->y_root);
      win->press_time = event->time;
    }
    return FALSE;
  }
  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer window_ptr) {
    if (event->button == GDK_BUTTON_PRIMARY) static_cast<Window*>(window_ptr)->pressed = false;
    return FALSE;
  }

  static void notify_resized(Window& win, bool force) {
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(win.window), &width, &height);
    const bool maximized = gtk_window_is_maximized(GTK_WINDOW(win.window));
    if (!force && width == win.last_width && height == win.last_height &&
        maximized == win.last_maximized)
      return;
    win.last_width = width;
    win.last_height = height;
    win.last_maximized = maximized;
    boost::json::object payload{{"width", width}, {"height", height}};
    win.shell->emit_to(win, kResizedEvent, payload);
  }
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer window_ptr) {
    notify_resized(*static_cast<Window*>(window_ptr), false);
    return FALSE;
  }
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer window_ptr) {
    // The maximised flag can change after the size did; the page re-reads it on this event.
    if (event->changed_mask &
        (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED))
      notify_resized(*static_cast<Window*>(window_ptr), true);
    return FALSE;
  }

  void emit_to(Window& win, std::string_view event, const boost::json::value& payload) {
    const std::string script = event_script(event, boost::json::serialize(payload));
    webkit_web_view_evaluate_javascript(win.view, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // --- closing ----------------------------------------------------------------------------
  // Every close request lands here: the page's close operation (gtk_window_close) and the
  // window manager's close button alike. The window stays until the page has flushed.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer window_ptr) {
    auto* win = static_cast<Window*>(window_ptr);
    if (win->close_wait || !win->view) return TRUE;  // already asking the page
    auto wait = std::make_shared<CloseWait>();
    wait->win = win;
    win->close_wait = wait;
    using Held = std::shared_ptr<CloseWait>;
    wait->timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(kBeforeCloseWait.count()), &Impl::on_close_timeout,
        new Held(wait), [](gpointer held) { delete static_cast<Held*>(held); });
    const std::string_view body = kBeforeCloseCall;
    webkit_web_view_call_async_javascript_function(
        win->view, body.data(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr,
        nullptr, &Impl::on_page_flushed, new Held(wait));
    return TRUE;
  }
  static gboolean on_close_timeout(gpointer held) {
    CloseWait& wait = **static_cast<std::shared_ptr<CloseWait>*>(held);
    wait.timer = 0;  // this source ends with this call
    finish_close(wait);
    return G_SOURCE_REMOVE;
  }
  // The page's handlers have settled, or the page could not run them (gone, crashed): close.
  static void on_page_flushed(GObject* source, GAsyncResult* result, gpointer held_ptr) {
    std::unique_ptr<std::shared_ptr<CloseWait>> held(
        static_cast<std::shared_ptr<CloseWait>*>(held_ptr));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    finish_close(**held);
  }
  static void finish_close(CloseWait& wait) {
    if (!wait.armed) return;
    wait.armed = false;
    if (wait.timer) g_source_remove(std::exchange(wait.timer, 0));
    gtk_widget_destroy(wait.win->window);
  }

  // --- save dialog ------------------------------------------------------------------------
  static void on_save_response(GtkNativeDialog* dialog, gint response, gpointer window_ptr) {
    auto* win = static_cast<Window*>(window_ptr);
    SaveChoice choice;
    if (response == GTK_RESPONSE_ACCEPT) {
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
  static void end_save_dialog(Window& win, SaveChoice choice) {
    GtkFileChooserNative* dialog = std::exchange(win.save_dialog, nullptr);
    if (!dialog) return;
    SaveDialogDone done = std::move(win.save_done);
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

  // What a window holds beyond its widgets, let go when it is destroyed: a pending close is
  // disarmed, an open save dialog ends as a cancel.
  static void release(Window& win) {
    if (auto wait = std::move(win.close_wait)) {
      wait->armed = false;
      if (wait->timer) g_source_remove(std::exchange(wait->timer, 0));
    }
    end_save_dialog(win, {});
  }

  static void on_destroy(GtkWidget*, gpointer window_ptr) {
    auto* win = static_cast<Window*>(window_ptr);
    Impl* self = win->shell;
    release(*win);
    win->outbox->next_generation(true);
    win->view = nullptr;
    win->window = nullptr;
    const std::string label = win->spec.label;
    // Destroyed from inside its own signal: free the record once GTK is done with it.
    auto node = self->windows.extract(label);
    auto* record = node.mapped().release();
    g_idle_add(
        [](gpointer p) -> gboolean {
          delete static_cast<Window*>(p);
          return G_SOURCE_REMOVE;
        },
        record);
    if (self->windows.empty() && self->loop) g_main_loop_quit(self->loop);
  }

  // --- page lifecycle ---------------------------------------------------------------------
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer window_ptr) {
    // A new page has no channels yet: whatever was queued for the old one is void.
    if (event == WEBKIT_LOAD_COMMITTED)
      static_cast<Window*>(window_ptr)->outbox->next_generation(false);
  }

  static void on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason reason,
                                        gpointer window_ptr) {
    auto* win = static_cast<Window*>(window_ptr);
    win->outbox->next_generation(false);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    // Reload, but not forever: a page that kills its web process on every load would spin.
    const auto now = std::chrono::steady_clock::now();
    while (!win->crashes.empty() && now - win->crashes.front() > std::chrono::seconds(60))
      win->crashes.pop_front();
    win->crashes.push_back(now);
    if (win->crashes.size() > 5) return;
    const std::string uri = std::string(kOwnOrigin) + win->spec.page;
    webkit_web_view_load_uri(view, uri.c_str());
  }

  static bool allowed_in_view(const char* uri) {
    if (!uri) return false;
    const std::string_view u(uri);
    return is_own_page(uri) || u == "app://localhost" || u.starts_with("blob:app://localhost/") ||
           u.starts_with("data:") || u == "about:blank" || u.starts_with("about:srcdoc");
  }

  static void open_externally(Window& win, const char* uri) {
    const std::string_view u(uri ? uri : "");
    if (!(u.starts_with("https://") || u.starts_with("http://") || u.starts_with("mailto:")))
      return;
    gtk_show_uri_on_window(GTK_WINDOW(win.window), uri, GDK_CURRENT_TIME, nullptr);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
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
        if (webkit_navigation_action_is_user_gesture(action)) open_externally(*win, uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  // --- downloads --------------------------------------------------------------------------
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
  }
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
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
  static void on_download_failed(WebKitDownload* download, GError*, gpointer) {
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
};

Shell::Shell(ShellOptions options) : impl_(std::make_unique<Impl>()) {
  g_main_thread = std::this_thread::get_id();
  impl_->options = std::move(options);
  const std::string& id = impl_->options.identifier;

  // The web view's storage (IndexedDB, local storage, caches) lives beside, not inside, the
  // application's data directory, which holds only the host's own files.
  const std::string data = std::string(g_get_user_data_dir()) + "/" + id + "-webview";
  const std::string cache = std::string(g_get_user_cache_dir()) + "/" + id + "-webview";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  impl_->context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  if (!impl_->context) throw std::runtime_error("the web view context could not be created");
  webkit_web_context_set_cache_model(impl_->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // WebKit has read the inspector address by now; programs started from here (the browser,
  // for one) must not try to open an inspector on the same port.
  g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl_->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  webkit_web_context_register_uri_scheme(impl_->context, "app", &Impl::serve, impl_.get(), nullptr);
  g_signal_connect(impl_->context, "download-started", G_CALLBACK(&Impl::on_download_started),
                   impl_.get());
}

Shell::~Shell() {
  for (auto& [label, win] : impl_->windows)
    if (win->window) {
      Impl::release(*win);
      g_signal_handlers_disconnect_by_data(win->window, win.get());
      gtk_widget_destroy(win->window);
    }
  impl_->windows.clear();
  if (impl_->context) g_object_unref(impl_->context);
  if (impl_->loop) g_main_loop_unref(impl_->loop);
}

void Shell::prepare_inspector(const std::string& port) {
  // WebKitGTK serves its inspector over HTTP to any browser: http://127.0.0.1:<port>/.
  const std::string address = "127.0.0.1:" + port;
  g_setenv("WEBKIT_INSPECTOR_HTTP_SERVER", address.c_str(), TRUE);
}

void Shell::set_command_handler(CommandHandler handler) { impl_->handler = std::move(handler); }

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

void Shell::create_window(const WindowSpec& spec) {
  if (impl_->find(spec.label))
    throw std::runtime_error("a window labelled " + spec.label + " exists already");
  auto win = std::make_unique<Window>();
  win->shell = impl_.get();
  win->spec = spec;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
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
  const std::string signal =
      "script-message-with-reply-received::" + std::string(kMessageHandlerName);
  g_signal_connect(content, signal.c_str(), G_CALLBACK(&Impl::on_message), win.get());
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content, std::string(kMessageHandlerName).c_str(), nullptr)) {
    g_object_unref(content);
    throw std::runtime_error("the page's command handler could not be registered");
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, impl_->options.inspector_port.has_value());
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, FALSE);

  GtkWidget* view_widget =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context,
                              "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  if (!view_widget) throw std::runtime_error("the web view could not be created");
  win->view = WEBKIT_WEB_VIEW(view_widget);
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
  if (spec.min_width > 0 || spec.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = spec.min_width;
    hints.min_height = spec.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  // The window's own colour shows until the web view has painted its first frame.
  GtkCssProvider* css = gtk_css_provider_new();
  char rule[128];
  g_snprintf(rule, sizeof rule, "window { background-color: rgba(%d,%d,%d,%.3f); }",
             static_cast<int>(spec.background_red * 255),
             static_cast<int>(spec.background_green * 255),
             static_cast<int>(spec.background_blue * 255), spec.background_alpha);
  gtk_css_provider_load_from_data(css, rule, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  gtk_container_add(GTK_CONTAINER(window), view_widget);
  Window* record = win.get();
  g_signal_connect(view_widget, "button-press-event", G_CALLBACK(&Impl::on_button_press), record);
  g_signal_connect(view_widget, "motion-notify-event", G_CALLBACK(&Impl::on_motion), record);
  g_signal_connect(view_widget, "button-release-event", G_CALLBACK(&Impl::on_button_release),
                   record);
  g_signal_connect(view_widget, "load-changed", G_CALLBACK(&Impl::on_load_changed), record);
  g_signal_connect(view_widget, "web-process-terminated",
                   G_CALLBACK(&Impl::on_web_process_terminated), record);
  g_signal_connect(view_widget, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), record);
  g_signal_connect(window, "configure-event", G_CALLBACK(&Impl::on_configure), record);
  g_signal_connect(window, "window-state-event", G_CALLBACK(&Impl::on_window_state), record);
  g_signal_connect(window, "delete-event", G_CALLBACK(&Impl::on_delete), record);
  g_signal_connect(window, "destroy", G_CALLBACK(&Impl::on_destroy), record);
  impl_->windows.emplace(spec.label, std::move(win));

  const std::string uri = std::string(kOwnOrigin) + spec.page;
  webkit_web_view_load_uri(record->view, uri.c_str());
  gtk_widget_grab_focus(view_widget);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
}

bool Shell::has_window(std::string_view label) const { return impl_->find(label) != nullptr; }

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
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) timestamp = gdk_x11_get_server_time(gdk_window);
#endif
  gtk_window_present_with_time(window, timestamp);
}

Channel Shell::channel(std::string_view label, std::uint64_t id) {
  Window* win = impl_->find(label);
  if (!win) return {};
  auto outbox = win->outbox;
  return Channel(id, std::make_shared<OutboxChannel>(outbox, outbox->generation(), id));
}

void Shell::choose_save_path(std::string_view label, SaveDialogSpec spec, SaveDialogDone done) {
  Window* win = impl_->find(label);
  if (!win || !win->window) return done({std::nullopt, "The window to save from is gone."});
  if (win->close_wait) return done({std::nullopt, "The window is closing."});
  if (win->save_dialog) return done({std::nullopt, "A save dialog is open already."});
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::is_directory(impl_->save_folder, ec)
                                           ? impl_->save_folder
                                           : default_save_folder();
  win->save_dialog = new_save_dialog(GTK_WINDOW(win->window), spec, folder);
  win->save_done = std::move(done);
  g_signal_connect(win->save_dialog, "response", G_CALLBACK(&Impl::on_save_response), win);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(win->save_dialog));
}

void Shell::emit(std::string_view label, std::string_view event,
                 const boost::json::value& payload) {
  if (Window* win = impl_->find(label); win && win->view) impl_->emit_to(*win, event, payload);
}

void Shell::run() {
  if (impl_->windows.empty()) return;
  if (!impl_->loop) impl_->loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(impl_->loop);
}

void Shell::quit() {
  if (impl_->loop) g_main_loop_quit(impl_->loop);
}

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
        std::unique_ptr<Done> callback(static_cast<Done*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          (*callback)(false, error ? error->message : "evaluation failed");
          if (error) g_error_free(error);
          return;
        }
        gchar* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        (*callback)(true, json ? json : "null");
        g_free(json);
        g_object_unref(value);
      },
      new Done(std::move(done)));
}

}  // namespace qm::shell
