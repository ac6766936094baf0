/*
 * Runs scripts received over a Unix socket in the shell's pages and writes each outcome back as
 * JSON. start binds the socket; on_incoming then reads a single line per connection, on_line
 * parses it and hands the script to Shell::evaluate, and the result callback ends in answer. One
 * heap-allocated Request travels through these steps and answer frees it, so a path must reach
 * answer exactly once. The Shell is held by plain pointer and has to outlive this object.
 */
#include "shell/test_control.h"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "shell/shell.h"

namespace qm::shell {

struct TestControl::Impl {
  Shell* shell = nullptr;
  std::string path;
  GSocketService* service = nullptr;

  struct Request {
    Impl* owner;
    GSocketConnection* connection;
    GDataInputStream* lines;
  };

  static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                              gpointer self_ptr) {
    GCredentials* credentials =
        g_socket_get_credentials(g_socket_connection_get_socket(connection), nullptr);
    // Missing credentials count as a different user, and returning without taking a reference
    // drops the connection.
    const bool same_user =
        credentials && g_credentials_get_unix_user(credentials, nullptr) == getuid();
    if (credentials) g_object_unref(credentials);
    if (!same_user) return TRUE;
    auto* request =
        new Request{static_cast<Impl*>(self_ptr), G_SOCKET_CONNECTION(g_object_ref(connection)),
                    g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)))};
    g_data_input_stream_read_line_async(request->lines, G_PRIORITY_DEFAULT, nullptr, &Impl::on_line,
                                        request);
    return TRUE;
  }

  // Ends the request: it closes the connection and deletes the record, so callers must return
  // without touching it again. serialize escapes line breaks inside strings, which keeps the reply
  // on one line.
  static void answer(Request* request, const boost::json::value& reply) {
    const std::string text = boost::json::serialize(reply) + "\n";
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(request->connection));
    g_output_stream_write_all(out, text.data(), text.size(), nullptr, nullptr, nullptr);
    g_io_stream_close(G_IO_STREAM(request->connection), nullptr, nullptr);
    g_object_unref(request->lines);
    g_object_unref(request->connection);
    delete request;
  }

  static void on_line(GObject* source, GAsyncResult* result, gpointer request_ptr) {
    auto* request = static_cast<Request*>(request_ptr);
    gchar* line =
        g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, nullptr, nullptr);
    boost::system::error_code ec;
    // line is null at end of stream or on a read error. It is then parsed as empty text, which
    // sets ec and leads to the error reply below.
    boost::json::value parsed = boost::json::parse(line ? line : "", ec);
    g_free(line);
    const auto* object = !ec && parsed.is_object() ? &parsed.get_object() : nullptr;
    const auto* script = object ? object->if_contains("script") : nullptr;
    const auto* window = object ? object->if_contains("window") : nullptr;
    if (!script || !script->is_string()) {
      answer(request, boost::json::object{{"ok", false}, {"error", "a request needs a script"}});
      return;
    }
    // A missing window, or one that is not a string, selects the window labelled main.
    const std::string label =
        window && window->is_string() ? std::string(window->get_string()) : "main";
    // The script is copied into its own string because parsed is gone once on_line returns, while
    // the callback may come later.
    request->owner->shell->evaluate(
        label, std::string(script->get_string()), [request](bool ok, std::string text) {
          if (!ok) {
            answer(request, boost::json::object{{"ok", false}, {"error", text}});
            return;
          }
          boost::system::error_code parse_error;
          auto value = boost::json::parse(text, parse_error);
          answer(request, boost::json::object{{"ok", true}, {"value", value}});
        });
  }
};

TestControl::TestControl(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TestControl::~TestControl() {
  if (impl_->service) {
    g_socket_service_stop(impl_->service);
    g_socket_listener_close(G_SOCKET_LISTENER(impl_->service));
    g_object_unref(impl_->service);
    g_unlink(impl_->path.c_str());
  }
}

std::unique_ptr<TestControl> TestControl::start(Shell& shell, const std::string& socket_path) {
  auto impl = std::make_unique<Impl>();
  impl->shell = &shell;
  impl->path = socket_path;
  // Binding fails when a file already exists at the path, so one left by an earlier run is removed
  // first.
  g_unlink(socket_path.c_str());
  impl->service = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(socket_path.c_str());
  // Creates the socket file with access for its owner only; the mask is process-wide and restored
  // right after binding.
  const mode_t old_mask = umask(0077);
  const gboolean added =
      g_socket_listener_add_address(G_SOCKET_LISTENER(impl->service), address, G_SOCKET_TYPE_STREAM,
                                    G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, nullptr);
  umask(old_mask);
  g_object_unref(address);
  if (!added) {
    g_object_unref(impl->service);
    impl->service = nullptr;
    return nullptr;
  }
  g_signal_connect(impl->service, "incoming", G_CALLBACK(&Impl::on_incoming), impl.get());
  g_socket_service_start(impl->service);
  return std::unique_ptr<TestControl>(new TestControl(std::move(impl)));
}

}  // namespace qm::shell
