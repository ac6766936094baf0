#pragma once
// The HTTPS server around the API: one coroutine per connection with header and body limits and
// time-outs, handlers on a worker pool (storage calls block), and a JSON-lines access log.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api.h"

namespace qm::account {

// Where access-log lines go; stderr unless a test collects them.
using LogSink = std::function<void(const std::string& line)>;
LogSink stderr_log();

// How many connections the server holds at once. Past `per_address` from one client address (a
// trusted proxy excepted: its clients all share its address) or `total` altogether, new
// connections are closed as they arrive, so no one address can take every slot.
struct ConnectionLimits {
  std::size_t total = 1024;
  std::size_t per_address = 32;
};

class Server {
 public:
  // `limits.total` is lowered further to half of the process's open-file limit.
  Server(Api& api, boost::asio::ssl::context tls, const boost::asio::ip::tcp::endpoint& listen,
         LogSink log = stderr_log(), int io_threads = 2, int worker_threads = 4,
         ConnectionLimits limits = {});
  ~Server();

  unsigned short port() const { return port_; }
  const ConnectionLimits& limits() const;
  // Runs a task every `period_ms` on the worker pool (housekeeping such as purging).
  void every(std::int64_t period_ms, std::function<void()> task);
  void start();
  // Stops accepting, gives open requests `grace_ms` to finish, then ends every connection.
  void stop(int grace_ms = 2000);
  // Blocks until stop() has completed.
  void wait();

 private:
  struct State;
  std::shared_ptr<State> state_;
  unsigned short port_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace qm::account
