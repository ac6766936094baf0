/*
 * Keeps sessions in a list ordered by use and in a map from id to list position, both under the
 * manager's mutex; each Session guards its own requests and stream with a mutex of its own. create
 * takes stale sessions from the front of the list, and find moves a session to the back. The
 * manager queries sessions while holding its lock, so the lock order is manager, then session.
 * Cancellation signals are fired with neither lock held, and new code must keep to that.
 */
#include "session_manager.h"

#include <openssl/rand.h>

#include <random>
#include <vector>

namespace qm::mcp {

std::string random_uuid() {
  unsigned char b[16];
  // RAND_bytes returns 1 only on success; otherwise all sixteen bytes are filled again from
  // random_device.
  if (RAND_bytes(b, sizeof b) != 1) {
    std::random_device rd;
    for (auto& x : b) x = static_cast<unsigned char>(rd());
  }
  // Sets the version and variant bits: 0xab in byte 6 becomes 0x4b, and 0xff in byte 8 becomes
  // 0xbf, so that group starts with 8, 9, a or b.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex[b[i] >> 4]);
    out.push_back(hex[b[i] & 15]);
  }
  return out;
}

// Call end_request only after this returned true. After a refused duplicate it would erase the
// entry of the request still running.
bool Session::begin_request(const std::string& key, CancelSignal cancelled) {
  std::lock_guard lock(mutex_);
  if (ended_) return false;
  last_used_ = std::chrono::steady_clock::now();
  // emplace leaves an existing entry alone, so a duplicate id cannot replace the first request's
  // signal.
  return in_flight_.emplace(key, std::move(cancelled)).second;
}

void Session::end_request(const std::string& key) {
  std::lock_guard lock(mutex_);
  in_flight_.erase(key);
  last_used_ = std::chrono::steady_clock::now();
}

bool Session::cancel_request(const std::string& key) {
  CancelSignal signal;
  {
    std::lock_guard lock(mutex_);
    auto it = in_flight_.find(key);
    if (it == in_flight_.end()) return false;
    // Copied so that it can be fired after the lock is released. The entry stays until end_request
    // removes it.
    signal = it->second;
  }
  fire(signal);
  return true;
}

CancelSignal Session::open_stream() {
  std::lock_guard lock(mutex_);
  if (ended_ || stream_) return nullptr;
  stream_ = make_cancel_signal();
  return stream_;
}

void Session::close_stream(const CancelSignal& stream) {
  std::lock_guard lock(mutex_);
  // The comparison keeps a late close of an old stream from dropping one opened since.
  if (stream_ == stream) stream_.reset();
  last_used_ = std::chrono::steady_clock::now();
}

void Session::end() {
  std::vector<CancelSignal> signals;
  {
    std::lock_guard lock(mutex_);
    // A second call does nothing, so the signals are fired from here only once.
    if (ended_) return;
    ended_ = true;
    for (auto& [key, signal] : in_flight_) signals.push_back(signal);
    if (stream_) signals.push_back(stream_);
  }
  // Fired outside the lock: a signal's waiter may come straight back into this session.
  for (auto& s : signals) fire(s);
}

bool Session::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

bool Session::idle_for(std::chrono::steady_clock::duration idle) const {
  std::lock_guard lock(mutex_);
  return in_flight_.empty() && !stream_ && std::chrono::steady_clock::now() - last_used_ > idle;
}

void Session::touch() {
  std::lock_guard lock(mutex_);
  last_used_ = std::chrono::steady_clock::now();
}

std::size_t Session::active_requests() const {
  std::lock_guard lock(mutex_);
  return in_flight_.size();
}

bool Session::idle() const {
  std::lock_guard lock(mutex_);
  return in_flight_.empty() && !stream_;
}

// The caller must hold the lock. `place` is passed by value because erasing the map entry destroys
// the iterator stored there, and the id is read before the pointer is moved out.
void SessionManager::forget(Order::iterator place, std::vector<std::shared_ptr<Session>>& removed) {
  sessions_.erase((*place)->id());
  removed.push_back(std::move(*place));
  order_.erase(place);
}

// With room for three and A busy, B and C idle but not expired, A is passed over, B is taken out
// and the walk stops. Had B expired, its removal would already make room and C would stay.
bool SessionManager::make_room(std::vector<std::shared_ptr<Session>>& removed) {
  bool full = sessions_.size() >= max_sessions_;
  for (auto it = order_.begin(); it != order_.end();) {
    auto& session = **it;
    if (!session.idle()) {
      ++it;  // busy: in use right now whatever its age
      continue;
    }
    if (session.idle_for(idle_expiry_)) {
      // Taken first, since forget erases the node `it` points to.
      auto next = std::next(it);
      forget(it, removed);
      it = next;
      full = sessions_.size() >= max_sessions_;
      continue;
    }
    // The first idle session that has not expired: every one after it was used more recently.
    if (full) {
      forget(it, removed);
      full = false;
    }
    break;
  }
  return !full;
}

std::shared_ptr<Session> SessionManager::create(std::string version, ToolProfile profile) {
  // The id and handler are made before taking the lock: every request of every session passes
  // through it.
  auto session =
      std::make_shared<Session>(random_uuid(), std::move(version), EditorServer(bridge_, profile));
  std::vector<std::shared_ptr<Session>> removed;
  bool made = false;
  {
    std::lock_guard lock(mutex_);
    // Checked under the lock that shutdown takes, so no session can be added after shutdown has
    // emptied the list.
    if (!shut_down_ && make_room(removed)) {
      order_.push_back(session);
      // Points at the node just added. List iterators stay valid while other nodes come and go.
      sessions_.emplace(session->id(), Entry{std::prev(order_.end())});
      made = true;
    }
  }
  // Ended outside the lock: ending fires signals whose waiters may come back here.
  for (auto& s : removed) s->end();
  return made ? session : nullptr;
}

std::shared_ptr<Session> SessionManager::find(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(std::string(id));
  if (it == sessions_.end()) return nullptr;
  // splice relinks the node without invalidating its iterator, so the position stored in the map
  // needs no update.
  order_.splice(order_.end(), order_, it->second.place);
  return *it->second.place;
}

bool SessionManager::close(std::string_view id) {
  std::vector<std::shared_ptr<Session>> removed;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(std::string(id));
    if (it == sessions_.end()) return false;
    forget(it->second.place, removed);
  }
  // forget added exactly one session, so front() is there; it is ended only now that the lock is
  // released.
  removed.front()->end();
  return true;
}

void SessionManager::shutdown() {
  Order all;
  {
    std::lock_guard lock(mutex_);
    shut_down_ = true;
    sessions_.clear();
    // Swapped out under the lock, so the sessions can be ended below without holding it.
    all.swap(order_);
  }
  for (auto& s : all) s->end();
}

bool SessionManager::is_shut_down() const {
  std::lock_guard lock(mutex_);
  return shut_down_;
}

std::size_t SessionManager::size() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

}  // namespace qm::mcp
