// Many sessions calling at once over loopback, with random agent cancellations, editor time-outs
// and re-registrations: every call must get exactly one answer, and nothing may stay pending.
// Bounded in count and time; run it under the sanitizer build to catch leaks and races.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/json/parse.hpp>
#include <random>
#include <set>
#include <thread>

#include "endpoint_fixture.h"

namespace qm::mcp::testing {
namespace {
namespace http = boost::beast::http;
namespace json = boost::json;
using namespace std::chrono_literals;

// Failures must match one of these texts exactly; any other counts as wrong. The last one is
// accepted but not tallied, as it depends on whether a call arrives while no editor is ready.
const std::set<std::string> kFailureTexts = {
    "The tool call was cancelled.",
    "The desktop editor disconnected.",
    "The editor did not confirm the tool call. Read get_editor_state before retrying.",
    "The desktop editor is still opening.",
};

// The run makes 16 × 2 × 50 = 1600 calls. Workers count outcomes in atomics and the totals are
// compared after they are joined, while a separate thread keeps changing the editor's registration
// underneath them.
TEST(Stress, EveryCallGetsExactlyOneAnswer) {
  constexpr int kSessions = 16;
  constexpr int kWorkersPerSession = 2;
  constexpr int kCallsPerWorker = 50;
  editor::EditorBridge bridge(std::chrono::milliseconds(300));  // editor time-outs come quickly
  EditorStandIn editor(bridge);
  editor.register_editor();
  RunningEndpoint server(bridge, 4);

  std::atomic<bool> stop_churn{false};
  std::thread churn([&] {
    std::mt19937 rng(7);
    while (!stop_churn) {
      // The pause is 350 to 649 ms, longer than the 300 ms editor limit, so a silent call made
      // early in a pause can time out before the next registration change.
      std::this_thread::sleep_for(std::chrono::milliseconds(350 + rng() % 300));
      if (rng() % 5 == 0) {
        editor.unregister_editor();
        std::this_thread::sleep_for(20ms);
      }
      editor.register_editor();
    }
  });

  std::atomic<int> sent{0}, answered{0}, cancelled{0}, timed_out{0}, disconnected{0}, wrong{0};
  std::vector<std::thread> workers;
  std::vector<std::string> sessions;
  for (int s = 0; s < kSessions; ++s) {
    RawClient client(server.port());
    auto res = client.exchange(http_post(
        server.host(),
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})"));
    ASSERT_TRUE(res);
    sessions.emplace_back((*res)["Mcp-Session-Id"]);
  }
  for (int s = 0; s < kSessions; ++s) {
    for (int w = 0; w < kWorkersPerSession; ++w) {
      // s and w are copied because the loops change them while the thread runs. The rest is shared
      // by reference; the session list is complete before the first worker starts and is only read
      // from then on.
      workers.emplace_back([&, s, w] {
        std::mt19937 rng(static_cast<unsigned>(s * 31 + w));
        RawClient calls(server.port());
        // Cancellations need a second connection, since the first is occupied by the call still
        // waiting for its answer.
        RawClient cancels(server.port());
        std::string session = "Mcp-Session-Id: " + sessions[s] + "\r\n";
        for (int i = 0; i < kCallsPerWorker; ++i) {
          // Both workers of a session share its request ids, so worker 1 starts at 100000. A clash
          // would let one worker cancel the other's call.
          int id = w * 100000 + i;
          // Out of ten kinds, four echo, two are slow by up to 119 ms, one gets no reply from the
          // editor, and three run for 5000 ms and are cancelled. Those three far exceed the 300 ms
          // limit, so they are not expected to finish normally.
          int kind = static_cast<int>(rng() % 10);
          std::string params;
          bool cancel = false;
          if (kind < 4)
            params = R"({"name":"echo","arguments":{"n":)" + std::to_string(id) + "}}";
          else if (kind < 6)
            params = R"({"name":"slow","arguments":{"ms":)" + std::to_string(rng() % 120) + "}}";
          else if (kind < 7)
            params = R"({"name":"silent"})";
          else {
            params = R"({"name":"slow","arguments":{"ms":5000}})";
            cancel = true;
          }
          std::string body = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                             R"(,"method":"tools/call","params":)" + params + "}";
          calls.send(http_post(server.host(), body, session));
          ++sent;
          if (cancel) {
            // A delay of 0 to 59 ms lets the cancellation meet the call at different stages.
            std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 60));
            auto ack = cancels.exchange(http_post(
                server.host(),
                R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" +
                    std::to_string(id) + "}}",
                session));
            if (!ack || ack->result() != http::status::accepted) ++wrong;
          }
          auto res = calls.receive();
          if (!res) {
            ADD_FAILURE() << "no answer to " << body << ": " << calls.last_error().message();
            ++wrong;
            return;
          }
          std::string text = res->body();
          if (auto sse = text.find("data: ");
              (*res)[http::field::content_type] == "text/event-stream") {
            // In an event stream the JSON starts 6 characters after the start of the "data: "
            // marker. The line ends that follow it are whitespace, which the parser accepts.
            text = text.substr(sse + 6);
          }
          auto message = json::parse(text);
          // A failed tool call still arrives as a result with isError set, so a JSON-RPC error,
          // which has no result, counts as wrong.
          if (message.at("id").as_int64() != id || !message.as_object().contains("result")) {
            ++wrong;
            continue;
          }
          ++answered;
          const auto& result = message.at("result");
          if (result.at("isError").as_bool()) {
            std::string failure(result.at("content").at(0).at("text").as_string());
            if (!kFailureTexts.count(failure)) ++wrong;
            if (failure == "The tool call was cancelled.") ++cancelled;
            if (failure.rfind("The editor did not confirm", 0) == 0) ++timed_out;
            if (failure == "The desktop editor disconnected.") ++disconnected;
          }
        }
      });
    }
  }
  // Workers are joined before the churn stops, so the registration keeps changing until the last
  // call is answered.
  for (auto& t : workers) t.join();
  stop_churn = true;
  churn.join();

  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(answered.load(), sent.load());
  EXPECT_EQ(sent.load(), kSessions * kWorkersPerSession * kCallsPerWorker);
  // These three show that the run really reached each failure path; without them a run of plain
  // successes would pass.
  EXPECT_GT(cancelled.load(), 0);
  EXPECT_GT(timed_out.load(), 0);
  EXPECT_GT(disconnected.load(), 0);
  auto deadline = std::chrono::steady_clock::now() + 3s;
  // The bridge may drop its last entries slightly after the answers go out, so the count gets up
  // to 3 s to reach zero.
  while (bridge.pending_count() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(bridge.pending_count(), 0u);
  EXPECT_EQ(server.stats()->sessions(), static_cast<std::size_t>(kSessions));
  EXPECT_TRUE(server.stop());
  EXPECT_EQ(server.stats()->sessions(), 0u);
  EXPECT_EQ(server.stats()->connections(), 0u);
}

}  // namespace
}  // namespace qm::mcp::testing
