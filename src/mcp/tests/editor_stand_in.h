// An editor page for tests and benchmarks: registers with the bridge like the real page and
// answers relayed calls from its own thread with scripted replies.
//
// Tools: "echo" answers at once with {"input": <input>}; "slow" answers after input.ms
// milliseconds; "fail" answers {ok: false, error: {code, message}}; "fail_plain" answers
// {ok: false} with no error; "preview" answers with one image of input.mimeType (default
// image/png); "silent" never answers.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "editor/editor_bridge.h"

namespace qm::mcp::testing {

class EditorStandIn {
 public:
  explicit EditorStandIn(editor::EditorBridge bridge);
  ~EditorStandIn();
  EditorStandIn(const EditorStandIn&) = delete;
  EditorStandIn& operator=(const EditorStandIn&) = delete;

  static boost::json::array default_tools();

  // Registers under a fresh connection id (replacing any earlier registration).
  void register_editor(boost::json::array tools = default_tools());
  void unregister_editor();
  // While true, the channel refuses messages as a closed page would.
  void set_page_gone(bool gone);
  // While true, replies that are due at once are given inside the channel send, on the caller's
  // thread (a page that is never busy; for benchmarks that should measure the server only).
  void set_answer_inline(bool inline_answers);

  std::size_t calls() const;
  std::size_t cancels() const;
  std::size_t answered() const;
  std::vector<boost::json::object> messages() const;
  // Blocks until `n` messages arrived or the time passed; true when they did.
  bool wait_for_messages(std::size_t n, std::chrono::milliseconds limit) const;
  std::string connection_id() const;

 private:
  struct Scheduled {
    std::chrono::steady_clock::time_point due;
    std::string connection_id;
    std::string call_id;
    editor::EditorReply reply;
  };

  bool receive(const std::string& connection_id, const boost::json::value& message);
  void run();

  editor::EditorBridge bridge_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  bool page_gone_ = false;
  bool answer_inline_ = false;
  std::string connection_id_;
  std::vector<boost::json::object> messages_;
  std::map<std::string, Scheduled> scheduled_;  // by call id
  std::size_t calls_ = 0, cancels_ = 0, answered_ = 0;
  std::thread worker_;
};

}  // namespace qm::mcp::testing
