/*
 * Uses an flock on a lock file to decide whether this process is the running instance, and carries
 * a later launch's arguments to that instance over a Unix socket in the same folder. acquire takes
 * the lock or, when it is held, goes through hand_over, which sends the encoded arguments, ends
 * its sending side and waits for one acknowledgement byte. On the receiving side listen starts a
 * GLib socket service whose callbacks gather bytes until end of stream, acknowledge them and pass
 * the decoded arguments to the handler. acquire has to come first, since listen opens no socket
 * without the lock.
 */
#include "shell/single_instance.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace qm::shell {

namespace {
// 1 << 20 is 1,048,576 bytes, the most one connection may accumulate. on_read closes a connection
// that would go over it without acknowledging, so the sending launch reports failure.
constexpr std::size_t kMaxHandOver = 1 << 20;
constexpr char kAck = '1';

bool private_directory(const std::string& dir) {
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return false;
  struct stat st {};
  // g_mkdir_with_parents also succeeds for a folder that already exists, so its owner is checked
  // here. lstat does not follow a symbolic link, which therefore fails S_ISDIR.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  // Someone else being able to write here could swap the socket for their own.
  if (st.st_mode & 0022) chmod(dir.c_str(), 0700);
  return true;
}

// Connects to the running instance, sends the arguments and waits for its acknowledgement.
bool hand_over(const std::string& socket_path, const std::string& payload) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      timeval timeout{10, 0};
      // These bound each blocking send and recv, so an instance that accepts the connection but
      // never answers cannot hold this launch forever.
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
      std::size_t sent = 0;
      // send may take only part of the payload, hence the loop. MSG_NOSIGNAL turns a closed peer
      // into an error return instead of a SIGPIPE that would end the process.
      while (sent < payload.size()) {
        const ssize_t n = ::send(fd, payload.data() + sent, payload.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(fd, SHUT_WR);
      // The shutdown gives on_read its end of stream, the only sign that the payload is complete.
      // Without it both sides would wait for each other until the timeout.
      char ack = 0;
      const bool ok = sent == payload.size() && ::recv(fd, &ack, 1, 0) == 1 && ack == kAck;
      ::close(fd);
      // Once connected, the attempt is final even without an acknowledgement; sending again could
      // deliver the same launch twice.
      return ok;
    }
    ::close(fd);
    // The running instance holds the lock but may not be listening yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}
}  // namespace

// lock_fd stays -1 in an unguarded instance, and service is null until listen has bound the
// socket. The destructor relies on both to release only what was taken.
struct SingleInstance::Impl {
  int lock_fd = -1;
  std::string socket_path;
  GSocketService* service = nullptr;
  LaunchHandler handler;

  // One accepted connection, allocated on the heap because the buffer must outlive each
  // asynchronous read. on_read either starts the next read or deletes the record.
  struct Connection {
    Impl* owner;
    GSocketConnection* connection;
    std::string data;
    char buffer[4096];
  };

  static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                              gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    GSocket* socket = g_socket_connection_get_socket(connection);
    GError* error = nullptr;
    GCredentials* credentials = g_socket_get_credentials(socket, &error);
    const bool same_user =
        credentials && g_credentials_get_unix_user(credentials, nullptr) == getuid();
    if (credentials) g_object_unref(credentials);
    if (error) g_error_free(error);
    if (!same_user) return TRUE;  // dropping the connection closes it
    // The signal only lends the connection, so the record takes its own reference to keep it open
    // between reads.
    auto* c = new Connection{self, G_SOCKET_CONNECTION(g_object_ref(connection)), {}, {}};
    read_more(c);
    return TRUE;
  }

  static void read_more(Connection* c) {
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(c->connection));
    g_input_stream_read_async(in, c->buffer, sizeof c->buffer, G_PRIORITY_DEFAULT, nullptr,
                              &Impl::on_read, c);
  }

  static void on_read(GObject* source, GAsyncResult* result, gpointer c_ptr) {
    auto* c = static_cast<Connection*>(c_ptr);
    const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
    // n is positive for data, 0 at end of stream and -1 on error. With 1,048,000 bytes held, a
    // read of 4,096 would make 1,052,096, over the limit, so the connection is closed unanswered
    // and the handler never sees the data.
    if (n > 0 && c->data.size() + static_cast<std::size_t>(n) <= kMaxHandOver) {
      c->data.append(c->buffer, static_cast<std::size_t>(n));
      read_more(c);
      return;
    }
    if (n == 0) {
      GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(c->connection));
      // The acknowledgement goes out before the handler runs, so the waiting launch does not
      // depend on how long the handler takes.
      g_output_stream_write_all(out, &kAck, 1, nullptr, nullptr, nullptr);
      if (c->owner->handler) c->owner->handler(decode_arguments(c->data));
    }
    g_io_stream_close(G_IO_STREAM(c->connection), nullptr, nullptr);
    g_object_unref(c->connection);
    delete c;
  }
};

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The socket file is removed while the lock is still held. In the other order, a new instance
// could take the lock and bind its socket, only to have that file deleted here.
SingleInstance::~SingleInstance() {
  if (impl_->service) {
    g_socket_service_stop(impl_->service);
    g_socket_listener_close(G_SOCKET_LISTENER(impl_->service));
    g_object_unref(impl_->service);
    g_unlink(impl_->socket_path.c_str());
  }
  if (impl_->lock_fd >= 0) ::close(impl_->lock_fd);
}

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::string& identifier,
                                                        const std::vector<std::string>& arguments,
                                                        int* exit_code, std::string* problem) {
  auto impl = std::make_unique<Impl>();
  const std::string dir = std::string(g_get_user_runtime_dir()) + "/" + identifier;
  if (!private_directory(dir)) {
    if (problem) *problem = "cannot use " + dir + " for the single-instance lock";
    return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
  }
  const std::string lock_path = dir + "/instance.lock";
  impl->socket_path = dir + "/instance.sock";
  // O_CLOEXEC keeps programs started from this process from inheriting the descriptor, which would
  // keep the lock held after this process has ended.
  impl->lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (impl->lock_fd < 0) {
    if (problem) *problem = "cannot open " + lock_path;
    return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
  }
  // LOCK_NB fails at once instead of waiting for the holder. The kernel drops the lock when its
  // process dies, so a leftover lock file does not block the next launch.
  if (::flock(impl->lock_fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(impl->lock_fd);
    impl->lock_fd = -1;
    *exit_code = hand_over(impl->socket_path, encode_arguments(arguments)) ? 0 : 1;
    return nullptr;
  }
  // We hold the lock, so a socket file left here belongs to an instance that has died.
  g_unlink(impl->socket_path.c_str());
  return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
}

void SingleInstance::listen(LaunchHandler handler) {
  impl_->handler = std::move(handler);
  // A second call while listening only replaces the handler.
  if (impl_->lock_fd < 0 || impl_->service) return;
  impl_->service = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(impl_->socket_path.c_str());
  GError* error = nullptr;
  // The mask makes bind create the socket file with access for its owner only. It is process-wide,
  // so it is put back straight after.
  const mode_t old_mask = umask(0077);
  const gboolean added = g_socket_listener_add_address(
      G_SOCKET_LISTENER(impl_->service), address, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT,
      nullptr, nullptr, &error);
  umask(old_mask);
  g_object_unref(address);
  if (!added) {
    if (error) g_error_free(error);
    g_object_unref(impl_->service);
    impl_->service = nullptr;
    return;
  }
  g_signal_connect(impl_->service, "incoming", G_CALLBACK(&Impl::on_incoming), impl_.get());
  g_socket_service_start(impl_->service);
}

std::string encode_arguments(const std::vector<std::string>& arguments) {
  std::string out;
  for (const auto& argument : arguments) {
    out += argument;
    out += '\0';
  }
  return out;
}

// Takes the text up to each NUL, so empty arguments survive: "a", "" and "b" arrive as the 5 bytes
// a, NUL, NUL, b, NUL and start moves 0, 2, 3, 5. Bytes after the last NUL become a final
// argument, and empty input gives no arguments.
std::vector<std::string> decode_arguments(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const auto end = bytes.find('\0', start);
    if (end == std::string::npos) {
      out.push_back(bytes.substr(start));
      break;
    }
    out.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace qm::shell
