// The two handles the platform layer gives to command code: a `Reply` that answers one call
// from the page, and a `Channel` that sends ordered messages to the page. Both are plain C++
// (no GTK) so command modules and their tests can use them without a window; the shell
// implements the sinks behind them.
#pragma once

#include <atomic>
#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qm::shell {

// Where a reply goes. Implementations must accept a call from any thread.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  virtual void resolve(boost::json::value result) = 0;
  virtual void reject(std::string message) = 0;
};

// Answers one invocation from the page, exactly once, from any thread. Move-only. A reply
// destroyed without an answer rejects the call, so the page's promise never hangs.
class Reply {
 public:
  Reply() = default;
  explicit Reply(std::unique_ptr<ReplySink> sink) : sink_(std::move(sink)) {}
  // For tests and simple adapters: `done(true, result, "")` or `done(false, null, message)`.
  using Callback = std::function<void(bool ok, boost::json::value result, std::string error)>;
  static Reply from_callback(Callback done);

  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&& other) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  // The page's promise resolves with `result` (null for commands without a result).
  void ok(boost::json::value result = nullptr);
  // The page's promise rejects with `message` as its reason.
  void error(std::string message);
  // True until ok() or error() has been called.
  bool pending() const { return sink_ != nullptr; }

 private:
  std::unique_ptr<ReplySink> sink_;
};

// Where channel messages go. Implementations must accept a call from any thread and keep
// messages of one channel in order.
class ChannelSink {
 public:
  virtual ~ChannelSink() = default;
  // False when the page that created the channel is gone (reloaded or closed).
  virtual bool send(boost::json::value message) = 0;
};

// A page-created message channel, as received in command arguments. Cheap to copy; copies
// share one sink. Safe to store and to use from any thread.
class Channel {
 public:
  Channel() = default;
  Channel(std::uint64_t id, std::shared_ptr<ChannelSink> sink) : id_(id), sink_(std::move(sink)) {}

  // Queues `message` for the page; messages arrive in the order they were sent. Returns false
  // when the channel is empty or the page is gone.
  bool send(boost::json::value message) const { return sink_ && sink_->send(std::move(message)); }
  std::uint64_t id() const { return id_; }
  explicit operator bool() const { return sink_ != nullptr; }

 private:
  std::uint64_t id_ = 0;
  std::shared_ptr<ChannelSink> sink_;
};

}  // namespace qm::shell
