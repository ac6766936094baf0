// A test aid: with QUILLMOTE_DESKTOP_TEST_CONTROL naming a socket path, the host listens there
// for requests from the desktop tests and the start-up benchmark. A request is one line of
// JSON {"window": label, "script": async function body}; the answer is one line
// {"ok": true, "value": <result>} or {"ok": false, "error": text}. Only the same user's
// processes are answered. Builds made with QM_DESKTOP_TEST_HOOKS=OFF leave it out.
#pragma once

#include <memory>
#include <string>

namespace qm::shell {

class Shell;

class TestControl {
 public:
  // nullptr when the socket cannot be opened.
  static std::unique_ptr<TestControl> start(Shell& shell, const std::string& socket_path);
  ~TestControl();
  struct Impl;

 private:
  explicit TestControl(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm::shell
