// One running instance per user. The first process takes a lock in the user's runtime folder
// and listens on a Unix socket beside it; a later launch finds the lock taken, hands its
// arguments over the socket and ends. Only processes of the same user are listened to.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm::shell {

class SingleInstance {
 public:
  using LaunchHandler = std::function<void(std::vector<std::string> arguments)>;

  // Becomes the running instance, or hands `arguments` to it. Returns the guard when this
  // process is the running instance; nullptr after a hand-over (the process should end with
  // `*exit_code`: 0 when the running instance took the arguments, 1 when it did not answer).
  // When the runtime folder cannot be used the process runs unguarded (a guard that accepts
  // nothing is returned).
  static std::unique_ptr<SingleInstance> acquire(const std::string& identifier,
                                                 const std::vector<std::string>& arguments,
                                                 int* exit_code, std::string* problem = nullptr);
  ~SingleInstance();

  // Starts taking hand-overs on the GLib main loop; `handler` runs on the main thread.
  void listen(LaunchHandler handler);

  struct Impl;

 private:
  explicit SingleInstance(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Encodes and decodes a hand-over: each argument followed by a NUL byte.
std::string encode_arguments(const std::vector<std::string>& arguments);
std::vector<std::string> decode_arguments(const std::string& bytes);

}  // namespace qm::shell
