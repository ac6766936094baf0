// Many concurrent calls against an editor that answers at once, late, twice or never, while
// agents cancel and pages re-register. Bounded in count and time; every call must end exactly
// once with an outcome that matches what the editor was told.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/json.hpp>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "async/one_shot.h"
#include "editor/editor_bridge.h"

namespace qm::editor {
namespace {

namespace asio = boost::asio;
namespace json = boost::json;
using async::OneShot;
using async::Unit;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

constexpr int kCalls = 3000;
// Passed to the bridge as its limit and also used to compute the "late" delay, so the two move
// together.
constexpr auto kCallLimit = 40ms;

struct Delivered {
  std::string connection;
  json::value message;
};

// The editor's side: messages arrive tagged with the connection they were sent to and are
// answered on the editor's own threads, as scripted by the call's input.
class ScriptedEditor {
 public:
  // Holds its own copy of the bridge. The test depends on copies sharing state: replies given
  // through this one must end calls made through the others.
  explicit ScriptedEditor(EditorBridge bridge) : bridge_(std::move(bridge)) {}

  EditorChannel channel_for(std::string connection) {
    return [this, connection](const json::value& message) {
      std::string id(message.at("id").as_string());
      // Channels are called from several pool threads at once, and this lock guards the random
      // generator as well as both maps. It is released before a reply is delivered, since the
      // timer handler runs later on `pool_`.
      std::lock_guard lock(mutex_);
      if (message.at("type") == "cancel") {
        ++cancels_[id];
        return true;
      }
      const auto& input = message.at("input").as_object();
      int n = input.at("n").to_number<int>();
      calls_[id] = n;
      std::string script(input.at("script").as_string());
      if (script == "silent") return true;
      // "late" gives 40 to 59 ms, at or past the 40 ms limit; "slowish" gives 0 to 29 ms, inside
      // it. "now" and "twice" use zero but still answer from a pool thread, not from within the
      // send.
      auto delay = script == "late"      ? kCallLimit + std::chrono::milliseconds(random_() % 20)
                   : script == "slowish" ? std::chrono::milliseconds(random_() % 30)
                                         : std::chrono::milliseconds(0);
      // The handler holds the shared pointer to its own timer. Without that the timer would be
      // destroyed when the channel returns, and the wait would be aborted at once.
      auto timer = std::make_shared<asio::steady_timer>(pool_, delay);
      timer->async_wait(
          [this, timer, connection, id, n, twice = script == "twice"](boost::system::error_code) {
            EditorReply reply;
            reply.ok = true;
            reply.data = n;
            bridge_.finish_editor_call(connection, id, reply);
            // The repeat carries the same id and must find nothing to complete; a second delivery
            // would show up as a wrong count or a wrong reply.
            if (twice) bridge_.finish_editor_call(connection, id, reply);
          });
      return true;
    };
  }

  // Returns once the outstanding reply timers have fired and their handlers have run, so no
  // `finish_editor_call` comes from here afterwards.
  void join() { pool_.join(); }

  std::map<std::string, int> cancels() {
    std::lock_guard lock(mutex_);
    return cancels_;
  }
  std::map<std::string, int> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  EditorBridge bridge_;
  asio::thread_pool pool_{3};
  std::mutex mutex_;
  std::mt19937 random_{1000};
  std::map<std::string, int> cancels_;
  std::map<std::string, int> calls_;  // call id -> n
};

enum class Ended { reply, still_opening, disconnected, timed_out, cancelled, other };

struct Record {
  // Raised last in `one_call`, after the plain fields are written. A thread that reads a nonzero
  // count can therefore read `how` and `reply_data` without a lock.
  std::atomic<int> endings{0};
  Ended how = Ended::other;
  int reply_data = -1;
};

asio::awaitable<void> until(std::shared_ptr<OneShot<Unit>> cancel) { co_await cancel->wait(); }

asio::awaitable<void> one_call(EditorBridge bridge, int n, std::string script,
                               std::shared_ptr<OneShot<Unit>> cancel, Record& record) {
  json::object input{{"n", n}, {"script", script}};
  // Whichever side finishes first cancels the other. The call's own two alternatives are flattened
  // into the result: index 0 is a reply, 1 a failure, 2 the agent's cancellation.
  auto outcome = co_await (bridge.call("work", std::move(input)) || until(cancel));
  if (outcome.index() == 2) {
    record.how = Ended::cancelled;
  } else if (auto* reply = std::get_if<0>(&outcome)) {
    record.how = Ended::reply;
    record.reply_data = reply->data.to_number<int>();
  } else {
    const auto& message = std::get<1>(outcome).message;
    // The failure kinds differ only by their text, so the texts are what gets compared here; an
    // unknown one becomes `other` and fails the test later.
    record.how = message == kEditorStillOpening    ? Ended::still_opening
                 : message == kEditorDisconnected  ? Ended::disconnected
                 : message == kEditorDidNotConfirm ? Ended::timed_out
                                                   : Ended::other;
  }
  ++record.endings;
}

TEST(BridgeStress, EveryCallEndsOnceAndNothingIsLeftPending) {
  EditorBridge bridge(kCallLimit);
  ScriptedEditor editor(bridge);
  asio::thread_pool pool(8);
  std::vector<Record> records(kCalls);
  std::atomic<int> connection_counter{0};
  // Gives each registration a fresh id (page-1, page-2 and so on). Registering over a live page
  // makes the calls waiting on it end as disconnected.
  auto register_new = [&] {
    std::string id = "page-" + std::to_string(++connection_counter);
    json::array tools{
        json::object{{"name", "work"}, {"inputSchema", json::object{{"type", "object"}}}}};
    bridge.register_editor(id, std::move(tools), editor.channel_for(id));
    return id;
  };
  register_new();

  std::atomic<bool> churning{true};
  std::thread churn([&] {
    std::mt19937 random(7);
    while (churning) {
      // Pauses 80 to 199 ms, longer than the 40 ms call limit, so many calls can run their course
      // between two registrations.
      std::this_thread::sleep_for(std::chrono::milliseconds(80 + random() % 120));
      // About one round in five drops the current page first and leaves roughly 2 ms without an
      // editor, during which new calls find none.
      if (random() % 5 == 0) {
        bridge.unregister_editor("page-" + std::to_string(connection_counter.load()));
        std::this_thread::sleep_for(2ms);
      }
      register_new();
    }
  });

  std::mt19937 random(42);
  // Repeats are weights: of eight picks three are "now", two "slowish", and one each "late",
  // "silent" and "twice".
  const char* scripts[] = {"now", "now", "now", "slowish", "slowish", "late", "silent", "twice"};
  std::vector<std::shared_ptr<OneShot<Unit>>> cancels;
  for (int n = 0; n < kCalls; ++n) {
    auto cancel = OneShot<Unit>::make();
    cancels.push_back(cancel);
    // The race runs two coroutines for one call. On a pool of eight threads the strand keeps those
    // two from running at the same time, while different calls still run in parallel.
    asio::co_spawn(asio::make_strand(pool),
                   one_call(bridge, n, scripts[random() % std::size(scripts)], cancel, records[n]),
                   asio::detached);
    if (random() % 4 == 0) {
      // The agent gives up after a short while, from another thread.
      auto delay = std::chrono::milliseconds(random() % 50);
      auto timer = std::make_shared<asio::steady_timer>(pool, delay);
      timer->async_wait([timer, cancel](boost::system::error_code) { cancel->send(Unit{}); });
    }
    // 3000 calls make 600 pauses of at least 1 ms, so starting them takes 0.6 s or more and
    // overlaps several rounds of the churn thread.
    if (n % 5 == 0) std::this_thread::sleep_for(1ms);
  }

  // A lost call then fails the assertion below instead of hanging the test.
  auto deadline = std::chrono::steady_clock::now() + 30s;
  auto all_ended = [&] {
    for (const auto& r : records) {
      if (r.endings.load() == 0) return false;
    }
    return true;
  };
  while (!all_ended() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  churning = false;
  churn.join();
  ASSERT_TRUE(all_ended()) << "some calls never ended";
  // Late replies still in flight must find nothing to deliver to.
  std::this_thread::sleep_for(kCallLimit * 3);
  editor.join();
  pool.join();

  EXPECT_EQ(bridge.pending_count(), 0u);
  auto cancels_by_id = editor.cancels();
  auto calls_by_id = editor.calls();
  // Turned round to look up by call number. A call that never reached the editor has no entry and
  // counts as zero cancels.
  std::map<int, std::string> id_of_n;
  for (const auto& [id, n] : calls_by_id) id_of_n[n] = id;

  std::map<Ended, int> tally;
  for (int n = 0; n < kCalls; ++n) {
    const auto& r = records[n];
    // The waiting loop accepted any nonzero count; this is where a call that ended twice is
    // caught.
    ASSERT_EQ(r.endings.load(), 1) << "call " << n;
    ++tally[r.how];
    auto id = id_of_n.find(n);
    // Indexing adds a zero entry for an id that was never cancelled. Such ids come from
    // `calls_by_id`, so the final check on unknown ids is not disturbed.
    int cancels = id == id_of_n.end() ? 0 : cancels_by_id[id->second];
    EXPECT_LE(cancels, 1) << "call " << n;
    switch (r.how) {
      case Ended::reply:
        // The editor echoes the call's own number, so any other value means replies were mixed up.
        EXPECT_EQ(r.reply_data, n) << "a reply reached another caller";
        EXPECT_EQ(cancels, 0) << "answered call " << n << " was cancelled";
        break;
      case Ended::timed_out:
        EXPECT_EQ(cancels, 1) << "timed-out call " << n;
        break;
      case Ended::disconnected:
      case Ended::still_opening:
        EXPECT_EQ(cancels, 0) << "call " << n;
        break;
      // Zero or one cancel is accepted: the agent may give up before the call message goes out or
      // after the call has already been settled.
      case Ended::cancelled:
        break;
      case Ended::other:
        ADD_FAILURE() << "call " << n << " ended with an unexpected text";
        break;
    }
  }
  for (const auto& [id, count] : cancels_by_id) {
    EXPECT_TRUE(calls_by_id.count(id)) << "cancel for an id never called: " << id;
  }
  // The run must have exercised every ending, or it proves little.
  for (Ended how : {Ended::reply, Ended::disconnected, Ended::timed_out, Ended::cancelled}) {
    // `still_opening` is not demanded, because it depends on a call starting in one of the short
    // gaps without an editor.
    EXPECT_GT(tally[how], 0) << static_cast<int>(how);
  }
  for (const auto& [how, count] : tally) {
    std::printf("ending %d: %d calls\n", static_cast<int>(how), count);
  }
}

}  // namespace
}  // namespace qm::editor
