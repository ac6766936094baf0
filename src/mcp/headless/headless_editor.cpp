/*
 * Queues the tool calls the bridge relays and answers them from one worker thread. The bridge's
 * messages reach receive(), which only edits jobs_ under mutex_; work() takes the front job, runs
 * it on the workspace and returns the reply under the job's id. No call can arrive before start()
 * has registered receive() with the bridge.
 */
#include "mcp/headless/headless_editor.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace qm::mcp::headless {

namespace {

constexpr const char* kConnection = "headless";

boost::json::value toBoost(const json::Value& value) {
  return boost::json::parse(json::write(value));
}

}  // namespace

HeadlessEditor::HeadlessEditor(FolderWorkspace& workspace, editor::EditorBridge bridge)
    : workspace_(workspace), bridge_(std::move(bridge)) {}

HeadlessEditor::~HeadlessEditor() { stop(); }

void HeadlessEditor::start() {
  // The worker only waits until a job is queued, and none can be before register_editor() hands
  // out receive(), so tools() below does not overlap a call().
  thread_ = std::thread([this] { work(); });
  std::string why;
  auto tools = editor::parse_tool_definitions(toBoost(workspace_.tools()), &why);
  if (!tools) throw std::runtime_error("the engine's tool catalogue is malformed: " + why);
  bridge_.register_editor(kConnection, std::move(*tools),
                          [this](const boost::json::value& message) { return receive(message); });
}

void HeadlessEditor::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  // The lock is released by now because the worker needs mutex_ to see stopping_; joining while
  // holding it would deadlock.
  wake_.notify_all();
  bridge_.unregister_editor(kConnection);
  if (thread_.joinable()) thread_.join();
}

bool HeadlessEditor::receive(const boost::json::value& message) {
  const auto* object = message.if_object();
  if (!object) return true;
  auto text = [&](std::string_view key) -> std::string {
    const auto* v = object->if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
  };
  std::string type = text("type");
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  if (type == "call") {
    const auto* input = object->if_contains("input");
    jobs_.push_back({text("id"), text("name"), input ? *input : boost::json::object()});
    wake_.notify_one();
  } else if (type == "cancel") {
    // A call cancelled before it started never runs: its agent has been answered already.
    std::string id = text("id");
    // A job that work() has already taken is no longer in jobs_, so cancelling it changes nothing.
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it)
      if (it->id == id) {
        jobs_.erase(it);
        break;
      }
  }
  return true;
}

void HeadlessEditor::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // The lock is dropped here, so receive() can queue or cancel other calls while this one runs.
    editor::EditorReply reply;
    try {
      json::ParseResult input = json::parse(boost::json::serialize(job.input));
      json::Value envelope = workspace_.call(job.name, input.value);
      reply.ok = envelope["ok"].as_bool();
      if (reply.ok)
        reply.data = toBoost(envelope["data"]);
      else
        reply.error = toBoost(envelope["error"]);
    } catch (const std::exception&) {
      // An exception leaving the thread's function would end the process, so it becomes an error
      // reply and the loop goes on.
      reply.ok = false;
      boost::json::object error;
      error["code"] = "EDITOR_ERROR";
      error["message"] = "The editor could not finish the operation.";
      reply.error = std::move(error);
    }
    bridge_.finish_editor_call(kConnection, job.id, std::move(reply));
  }
}

}  // namespace qm::mcp::headless
