#include "editor_stand_in.h"

#include <boost/json/parse.hpp>
#include <random>

namespace qm::mcp::testing {
namespace json = boost::json;

namespace {

std::string fresh_id() {
  static std::mutex m;
  static std::mt19937_64 rng(std::random_device{}());
  std::lock_guard lock(m);
  return "stand-in-" + std::to_string(rng());
}

json::object tool(std::string_view name, std::string_view description) {
  json::object schema;
  schema["type"] = "object";
  schema["properties"] = json::object();
  json::object t;
  t["name"] = name;
  t["description"] = description;
  t["inputSchema"] = std::move(schema);
  return t;
}

}  // namespace

EditorStandIn::EditorStandIn(editor::EditorBridge bridge)
    : bridge_(std::move(bridge)), worker_([this] { run(); }) {}

EditorStandIn::~EditorStandIn() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

json::array EditorStandIn::default_tools() {
  json::array tools;
  tools.push_back(tool("echo", "Answers at once with its input."));
  tools.push_back(tool("slow", "Answers after input.ms milliseconds."));
  tools.push_back(tool("fail", "Fails with a coded error."));
  tools.push_back(tool("fail_plain", "Fails without an error value."));
  // Marked the way the editor marks its preview tool, as the only one whose results carry images.
  auto preview = tool("preview", "Answers with one image.");
  preview["annotations"] = json::object{{std::string(editor::kImageResultAnnotation), true},
                                        {"readOnlyHint", false},
                                        {"untrustedContentHint", true}};
  tools.push_back(std::move(preview));
  tools.push_back(tool("silent", "Never answers."));
  return tools;
}

void EditorStandIn::register_editor(json::array tools) {
  auto id = fresh_id();
  {
    std::lock_guard lock(mutex_);
    connection_id_ = id;
  }
  bridge_.register_editor(id, std::move(tools),
                          [this, id](const json::value& message) { return receive(id, message); });
}

void EditorStandIn::unregister_editor() { bridge_.unregister_editor(connection_id()); }

void EditorStandIn::set_answer_inline(bool inline_answers) {
  std::lock_guard lock(mutex_);
  answer_inline_ = inline_answers;
}

void EditorStandIn::set_page_gone(bool gone) {
  std::lock_guard lock(mutex_);
  page_gone_ = gone;
}

std::string EditorStandIn::connection_id() const {
  std::lock_guard lock(mutex_);
  return connection_id_;
}

bool EditorStandIn::receive(const std::string& connection_id, const json::value& message) {
  std::unique_lock lock(mutex_);
  if (page_gone_ || stopping_ || !message.is_object()) return false;
  const auto& m = message.as_object();
  // Kept for the tests that read them back; a long benchmark run would otherwise grow without end.
  if (messages_.size() < 10000) messages_.push_back(m);
  auto type = m.at("type").as_string();
  std::string id(m.at("id").as_string());
  if (type == "cancel") {
    ++cancels_;
    scheduled_.erase(id);
  } else if (type == "call") {
    ++calls_;
    std::string name(m.at("name").as_string());
    const auto& input = m.at("input");
    const json::object* in = input.if_object();
    Scheduled s{std::chrono::steady_clock::now(), connection_id, id, {}};
    s.reply.ok = true;
    if (name == "echo") {
      s.reply.data = json::object{{"input", input}};
    } else if (name == "slow") {
      std::int64_t ms = 100;
      if (in && in->contains("ms") && in->at("ms").is_int64()) ms = in->at("ms").as_int64();
      s.due += std::chrono::milliseconds(ms);
      s.reply.data = json::object{{"input", input}, {"slept", ms}};
    } else if (name == "fail") {
      s.reply.ok = false;
      s.reply.error = json::object{{"message", "Nothing is selected."}, {"code", "INVALID_INPUT"}};
    } else if (name == "fail_plain") {
      s.reply.ok = false;
    } else if (name == "preview") {
      std::string mime = "image/png";
      if (in && in->contains("mimeType") && in->at("mimeType").is_string()) {
        mime = std::string(in->at("mimeType").as_string());
      }
      s.reply.data = json::object{{"width", 1}, {"height", 1}};
      s.reply.content.push_back({"iVBORw0KGgo=", mime});
    } else if (name == "silent") {
      changed_.notify_all();
      return true;
    } else {
      s.reply.ok = false;
      s.reply.error = json::object{{"code", "UNKNOWN_TOOL"}, {"message", "No such tool."}};
    }
    if (answer_inline_ && s.due <= std::chrono::steady_clock::now()) {
      ++answered_;
      lock.unlock();
      bridge_.finish_editor_call(s.connection_id, s.call_id, std::move(s.reply));
      return true;
    }
    scheduled_.emplace(id, std::move(s));
  }
  changed_.notify_all();
  return true;
}

void EditorStandIn::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    auto now = std::chrono::steady_clock::now();
    std::vector<Scheduled> due;
    auto next = std::chrono::steady_clock::time_point::max();
    for (auto it = scheduled_.begin(); it != scheduled_.end();) {
      if (it->second.due <= now) {
        due.push_back(std::move(it->second));
        it = scheduled_.erase(it);
      } else {
        next = std::min(next, it->second.due);
        ++it;
      }
    }
    if (!due.empty()) {
      answered_ += due.size();
      lock.unlock();
      // Like the page's finish_editor_call, on a thread other than the waiting call's.
      for (auto& s : due)
        bridge_.finish_editor_call(s.connection_id, s.call_id, std::move(s.reply));
      lock.lock();
      continue;
    }
    if (next == std::chrono::steady_clock::time_point::max()) {
      changed_.wait(lock);
    } else {
      changed_.wait_until(lock, next);
    }
  }
}

std::size_t EditorStandIn::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}
std::size_t EditorStandIn::cancels() const {
  std::lock_guard lock(mutex_);
  return cancels_;
}
std::size_t EditorStandIn::answered() const {
  std::lock_guard lock(mutex_);
  return answered_;
}
std::vector<json::object> EditorStandIn::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}
bool EditorStandIn::wait_for_messages(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return messages_.size() >= n; });
}

}  // namespace qm::mcp::testing
