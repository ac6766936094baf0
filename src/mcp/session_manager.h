// The in-memory sessions of the handshake revisions: one per initialize, each with its own
// handler and the cancellation signals of the requests it is answering.
#pragma once

#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "editor_server.h"

namespace qm::mcp {

class Session {
 public:
  Session(std::string id, std::string version, EditorServer handler)
      : id_(std::move(id)), version_(std::move(version)), handler_(std::move(handler)) {}

  const std::string& id() const { return id_; }
  const std::string& version() const { return version_; }
  const EditorServer& handler() const { return handler_; }

  // Remembers a request being answered. False when the session has ended or another request
  // with the same id is still being answered.
  bool begin_request(const std::string& key, CancelSignal cancelled);
  void end_request(const std::string& key);
  // Fires the named request's cancellation; false when no such request is being answered.
  bool cancel_request(const std::string& key);

  // The server-to-client event stream; at most one at a time. Null when the session has ended
  // or a stream is already open.
  CancelSignal open_stream();
  void close_stream(const CancelSignal& stream);

  // Ends the session: every request being answered and the open stream are cancelled.
  void end();
  bool ended() const;
  // True when nothing runs in the session and it has been unused for `idle`.
  bool idle_for(std::chrono::steady_clock::duration idle) const;
  // True when no request is being answered and no stream is open.
  bool idle() const;
  void touch();
  std::size_t active_requests() const;

 private:
  const std::string id_;
  const std::string version_;
  const EditorServer handler_;
  mutable std::mutex mutex_;
  bool ended_ = false;
  std::map<std::string, CancelSignal> in_flight_;
  CancelSignal stream_;
  std::chrono::steady_clock::time_point last_used_ = std::chrono::steady_clock::now();
};

class SessionManager {
 public:
  // Sessions that nobody used for this long are ended when new ones are created, and past
  // `max_sessions` the least recently used idle one makes room, so agents that never say
  // goodbye cannot pile up sessions.
  static constexpr std::chrono::minutes kIdleExpiry{30};
  static constexpr std::size_t kMaxSessions = 1000;

  explicit SessionManager(editor::EditorBridge bridge, std::size_t max_sessions = kMaxSessions,
                          std::chrono::steady_clock::duration idle_expiry = kIdleExpiry)
      : bridge_(std::move(bridge)), max_sessions_(max_sessions), idle_expiry_(idle_expiry) {}

  // A new session with a fresh unguessable id; null once the manager has shut down, or when
  // every session is busy and there is no room for another.
  std::shared_ptr<Session> create(std::string version, ToolProfile profile = ToolProfile::full);
  // The session, now counted as the most recently used.
  std::shared_ptr<Session> find(std::string_view id);
  // Ends and forgets a session; false when there was none.
  bool close(std::string_view id);
  // Ends every session and refuses new ones.
  void shutdown();
  bool is_shut_down() const;
  std::size_t size() const;

 private:
  using Order = std::list<std::shared_ptr<Session>>;
  struct Entry {
    Order::iterator place;
  };
  // Takes out, least recently used first, the sessions that expired, and one idle session more
  // when the manager is full. Busy sessions are passed over, so the work depends on how many are
  // busy, not on how many exist. False when it is full and every session is busy.
  bool make_room(std::vector<std::shared_ptr<Session>>& removed);
  void forget(Order::iterator place, std::vector<std::shared_ptr<Session>>& removed);

  editor::EditorBridge bridge_;
  const std::size_t max_sessions_;
  const std::chrono::steady_clock::duration idle_expiry_;
  mutable std::mutex mutex_;
  bool shut_down_ = false;
  Order order_;  // least recently used first
  std::unordered_map<std::string, Entry> sessions_;
};

// A random version-4 UUID in its lowercase hyphenated form, from the system's secure source.
std::string random_uuid();

}  // namespace qm::mcp
