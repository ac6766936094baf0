// The agent-server and editor-bridge commands through the real command registry.
#include "mcp/agent_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>
#include <future>
#include <mutex>

namespace qm::mcp {
namespace {

namespace asio = boost::asio;
namespace json = boost::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RecordingSink : public shell::ChannelSink {
 public:
  bool send(json::value message) override {
    std::lock_guard lock(mutex);
    sent.push_back(std::move(message));
    return true;
  }
  std::vector<json::value> messages() {
    std::lock_guard lock(mutex);
    return sent;
  }
  std::mutex mutex;
  std::vector<json::value> sent;
};

struct Answer {
  bool ok = false;
  json::value result;
  std::string error;
};

asio::awaitable<void> idle_endpoint(asio::ip::tcp::acceptor acceptor, editor::EditorBridge,
                                    std::string) {
  co_await asio::this_coro::reset_cancellation_state(asio::enable_total_cancellation());
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
  }
}

class AgentCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qm-agent-commands-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    asio::io_context io;
    asio::ip::tcp::acceptor probe(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
    port = probe.local_endpoint().port();
    probe.close();
    mcp =
        std::make_unique<DesktopMcp>(root / "mcp-token", pool.get_executor(), port, idle_endpoint);
    registry.set_channel_factory(
        [this](std::uint64_t id) { return id == 7 ? shell::Channel(id, sink) : shell::Channel(); });
    register_agent_commands(registry, *mcp);
  }
  void TearDown() override {
    mcp.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Invokes a command and waits for its answer (asynchronous ones answer from the runtime).
  Answer invoke(std::string_view name, std::string_view args, std::string_view window = "main") {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    shell::Reply reply =
        shell::Reply::from_callback([promise](bool ok, json::value result, std::string error) {
          promise->set_value(Answer{ok, std::move(result), std::move(error)});
        });
    EXPECT_TRUE(registry.dispatch(name, json::parse(args).as_object(), window, reply)) << name;
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready) << name;
    return future.get();
  }

  std::string registration(std::string_view id = "page-1") {
    return R"({"connectionId":")" + std::string(id) +
           R"(","tools":[{"name":"echo","inputSchema":{"type":"object"}}],"channel":{"$channel":7}})";
  }

  asio::thread_pool pool{2};
  fs::path root;
  std::uint16_t port = 0;
  std::unique_ptr<DesktopMcp> mcp;
  CommandRegistry registry;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

TEST_F(AgentCommandsTest, OtherWindowsChangeNothing) {
  const std::pair<const char*, std::string> calls[] = {
      {"mcp_status", "{}"},
      {"set_mcp_enabled", R"({"enabled":false})"},
      {"register_editor", registration()},
      {"finish_editor_call", R"({"connectionId":"page-1","id":"x","result":{"ok":true}})"},
      {"unregister_editor", R"({"connectionId":"page-1"})"},
  };
  for (const auto& [name, args] : calls) {
    auto answer = invoke(name, args, "settings");
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.error, "The command belongs to the main editor window.") << name;
  }
  EXPECT_FALSE(mcp->bridge().has_editor());
  EXPECT_FALSE(fs::exists(root / "mcp-disabled"));
}

TEST_F(AgentCommandsTest, MalformedArgumentsAreRefusedBeforeAnythingRuns) {
  struct Case {
    const char* name;
    std::string args;
    const char* names_argument;
  };
  const Case cases[] = {
      {"set_mcp_enabled", "{}", "enabled"},
      {"set_mcp_enabled", R"({"enabled":"yes"})", "enabled"},
      {"register_editor", R"({"tools":[],"channel":{"$channel":7}})", "connectionId"},
      {"register_editor", R"({"connectionId":"p","channel":{"$channel":7}})", "tools"},
      {"register_editor", R"({"connectionId":"p","tools":{},"channel":{"$channel":7}})", "tools"},
      {"register_editor", R"({"connectionId":"p","tools":[{"name":"a"}],"channel":{"$channel":7}})",
       "tools"},
      {"register_editor", R"({"connectionId":"p","tools":[]})", "channel"},
      {"register_editor", R"({"connectionId":"p","tools":[],"channel":{"$channel":8}})", "channel"},
      {"finish_editor_call", R"({"connectionId":"p","id":"x"})", "result"},
      {"finish_editor_call", R"({"connectionId":"p","id":"x","result":{"data":1}})", "result"},
      {"finish_editor_call", R"({"connectionId":"p","id":"x","result":{"ok":true,"content":[{}]}})",
       "result"},
      {"finish_editor_call", R"({"connectionId":"p","result":{"ok":true}})", "id"},
      {"unregister_editor", R"({"connectionId":5})", "connectionId"},
  };
  for (const auto& c : cases) {
    // Even from another window the argument error comes first.
    for (const char* window : {"main", "other"}) {
      auto answer = invoke(c.name, c.args, window);
      EXPECT_FALSE(answer.ok) << c.name << " " << c.args;
      EXPECT_NE(answer.error.find(std::string("`") + c.names_argument + "`"), std::string::npos)
          << c.name << " " << c.args << " -> " << answer.error;
      EXPECT_NE(answer.error.find(std::string("`") + c.name + "`"), std::string::npos)
          << answer.error;
    }
  }
  EXPECT_FALSE(mcp->bridge().has_editor());
  EXPECT_FALSE(fs::exists(root / "mcp-disabled"));
}

TEST_F(AgentCommandsTest, MalformedRegistrationKeepsThePreviousOne) {
  ASSERT_TRUE(invoke("register_editor", registration("page-1")).ok);
  auto refused = invoke(
      "register_editor",
      R"({"connectionId":"page-2","tools":[{"name":"b","inputSchema":[]}],"channel":{"$channel":7}})");
  EXPECT_FALSE(refused.ok);
  auto tools = asio::co_spawn(pool, mcp->bridge().tools(), asio::use_future).get();
  ASSERT_EQ(tools.size(), 1u);
  EXPECT_EQ(tools[0].at("name"), "echo");
  // The first page still owns the registration.
  ASSERT_TRUE(invoke("unregister_editor", R"({"connectionId":"page-2"})").ok);
  EXPECT_TRUE(mcp->bridge().has_editor());
}

TEST_F(AgentCommandsTest, ACallTravelsThroughTheCommands) {
  auto answer = invoke("register_editor", registration());
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_TRUE(answer.result.is_null());

  auto pending =
      asio::co_spawn(pool, mcp->bridge().call("echo", json::object{{"x", 1}}), asio::use_future);
  for (int i = 0; i < 500 && sink->messages().empty(); ++i) std::this_thread::sleep_for(2ms);
  ASSERT_EQ(sink->messages().size(), 1u);
  std::string id(sink->messages()[0].at("id").as_string());

  // A malformed result is refused and the call keeps waiting.
  auto refused = invoke("finish_editor_call",
                        R"({"connectionId":"page-1","id":")" + id + R"(","result":{"ok":"yes"}})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(mcp->bridge().pending_count(), 1u);

  // A finish from another connection succeeds and does nothing.
  EXPECT_TRUE(invoke("finish_editor_call",
                     R"({"connectionId":"page-9","id":")" + id + R"(","result":{"ok":true}})")
                  .ok);
  EXPECT_EQ(mcp->bridge().pending_count(), 1u);

  auto finished = invoke("finish_editor_call", R"({"connectionId":"page-1","id":")" + id +
                                                   R"(","result":{"ok":true,"data":{"y":2}}})");
  EXPECT_TRUE(finished.ok);
  auto result = pending.get();
  ASSERT_TRUE(std::holds_alternative<editor::EditorReply>(result));
  EXPECT_EQ(std::get<editor::EditorReply>(result).data, (json::object{{"y", 2}}));

  EXPECT_TRUE(invoke("unregister_editor", R"({"connectionId":"page-1"})").ok);
  EXPECT_FALSE(mcp->bridge().has_editor());
}

TEST_F(AgentCommandsTest, StatusCommandsAnswerTheStatusRecord) {
  auto off = invoke("mcp_status", "{}");
  ASSERT_TRUE(off.ok);
  EXPECT_EQ(json::serialize(off.result), R"({"running":false,"url":"http://127.0.0.1:)" +
                                             std::to_string(port) +
                                             R"(/mcp","command":null,"token":null,"error":null})");
  auto on = invoke("set_mcp_enabled", R"({"enabled":true})");
  ASSERT_TRUE(on.ok);
  EXPECT_EQ(on.result.at("running"), true);
  EXPECT_EQ(on.result.at("token").as_string().size(), 32u);
  auto again = invoke("mcp_status", "{}");
  EXPECT_EQ(again.result, on.result);
  auto switched_off = invoke("set_mcp_enabled", R"({"enabled":false})");
  EXPECT_EQ(switched_off.result.at("running"), false);
  EXPECT_TRUE(switched_off.result.at("token").is_null());
  EXPECT_TRUE(fs::exists(root / "mcp-disabled"));
}

TEST_F(AgentCommandsTest, UnknownCommandsAreLeftToTheShell) {
  shell::Reply reply = shell::Reply::from_callback([](bool, json::value, std::string) {});
  EXPECT_FALSE(registry.dispatch("mcp_start", json::object(), "other", reply));
  EXPECT_TRUE(reply.pending()) << "not answered with the main-window error";
}

}  // namespace
}  // namespace qm::mcp
