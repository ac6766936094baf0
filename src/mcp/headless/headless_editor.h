// The headless server's editor: registers the engine's tool catalogue with the editor bridge,
// as the editor page does, and answers the calls the bridge relays by running them on a
// FolderWorkspace, one at a time and in arrival order, on a thread of its own (the engine
// instance is single-threaded; the HTTP side runs on a pool).
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "editor/editor_bridge.h"
#include "mcp/headless/folder_workspace.h"

namespace qm::mcp::headless {

class HeadlessEditor {
 public:
  HeadlessEditor(FolderWorkspace& workspace, editor::EditorBridge bridge);
  ~HeadlessEditor();
  HeadlessEditor(const HeadlessEditor&) = delete;
  HeadlessEditor& operator=(const HeadlessEditor&) = delete;

  // Registers with the bridge and starts answering.
  void start();
  // Stops after the call being run; calls still queued are left to the bridge's time limit.
  void stop();

 private:
  struct Job {
    std::string id, name;
    boost::json::value input;
  };
  bool receive(const boost::json::value& message);
  void work();

  FolderWorkspace& workspace_;
  editor::EditorBridge bridge_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qm::mcp::headless
