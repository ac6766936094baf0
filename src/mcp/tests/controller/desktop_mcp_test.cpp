#include "mcp/desktop_mcp.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/json/serialize.hpp>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "mcp/access_token.h"

namespace qm::mcp {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using asio::ip::tcp;
using namespace std::chrono_literals;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A port nothing listens on right now.
std::uint16_t free_port() {
  asio::io_context io;
  tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  return probe.local_endpoint().port();
}

bool accepts_connections(std::uint16_t port) {
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), ec);
  return !ec;
}

// Stand-ins for the endpoint, so these tests exercise the controller alone. Both count how often
// they were started.
struct Serving {
  std::atomic<int> starts{0};
  std::atomic<int> graceful_stops{0};

  // Accepts and closes connections; ends when asked to stop.
  DesktopMcp::Serve polite() {
    return [this](tcp::acceptor acceptor, editor::EditorBridge, std::string) {
      return run(std::move(acceptor), true);
    };
  }
  // Ignores the request to stop and has to be aborted.
  DesktopMcp::Serve stubborn() {
    return [this](tcp::acceptor acceptor, editor::EditorBridge, std::string) {
      return run(std::move(acceptor), false);
    };
  }
  // Ends by itself at once.
  DesktopMcp::Serve short_lived() {
    return [this](tcp::acceptor, editor::EditorBridge, std::string) -> asio::awaitable<void> {
      ++starts;
      co_return;
    };
  }

  asio::awaitable<void> run(tcp::acceptor acceptor, bool stop_when_asked) {
    ++starts;
    if (stop_when_asked) {
      co_await asio::this_coro::reset_cancellation_state(asio::enable_total_cancellation());
    }
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) {
        if (stop_when_asked) ++graceful_stops;
        co_return;
      }
    }
  }
};

class DesktopMcpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qm-desktop-mcp-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    data_dir = root / "data" / "com.quillmote.desktop";
    token_path = data_dir / "mcp-token";
    disabled_path = data_dir / "mcp-disabled";
    port = free_port();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  std::unique_ptr<DesktopMcp> controller(DesktopMcp::Serve serve = {}) {
    return std::make_unique<DesktopMcp>(token_path, pool.get_executor(), port,
                                        serve ? std::move(serve) : serving.polite());
  }
  template <class T>
  T run(asio::awaitable<T> task) {
    return asio::co_spawn(pool, std::move(task), asio::use_future).get();
  }
  void launch(DesktopMcp& mcp) { run(mcp.start_on_launch()); }
  McpStatus status(DesktopMcp& mcp) { return run(mcp.status()); }
  McpStatus set_enabled(DesktopMcp& mcp, bool on) { return run(mcp.set_enabled(on)); }

  void expect_off(const McpStatus& s) {
    EXPECT_FALSE(s.running);
    EXPECT_FALSE(s.token);
    EXPECT_FALSE(s.command);
    EXPECT_EQ(s.url, endpoint_url(port));
  }

  asio::thread_pool pool{4};
  Serving serving;
  fs::path root, data_dir, token_path, disabled_path;
  std::uint16_t port = 0;
};

TEST_F(DesktopMcpTest, ConstructionTouchesNoFile) {
  auto mcp = controller();
  EXPECT_FALSE(fs::exists(root / "data"));
  expect_off(status(*mcp));
  EXPECT_FALSE(status(*mcp).error);
}

TEST_F(DesktopMcpTest, FirstLaunchCreatesTheTokenAndRuns) {
  auto mcp = controller();
  launch(*mcp);
  auto s = status(*mcp);
  EXPECT_TRUE(s.running);
  EXPECT_FALSE(s.error) << *s.error;
  EXPECT_FALSE(s.command);
  ASSERT_TRUE(s.token);
  EXPECT_TRUE(std::regex_match(*s.token, std::regex("[0-9a-f]{32}"))) << *s.token;
  EXPECT_EQ((*s.token)[12], '4') << "a version-4 UUID";
  EXPECT_EQ(read_file(token_path), *s.token);
  struct stat st;
  ASSERT_EQ(::stat(token_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(disabled_path));
  EXPECT_TRUE(accepts_connections(port));
  EXPECT_EQ(serving.starts, 1);
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST_F(DesktopMcpTest, TheDataDirectoryIsPrivate) {
  // It holds the agent token: made owner-only, and narrowed when others may write to it.
  struct Case {
    const char* what;
    std::optional<unsigned> existing;  // none: the directory does not exist yet
    unsigned expected;
    bool switch_off;  // first written by the preference rather than the token
  } cases[] = {
      {"created for the token", std::nullopt, 0700, false},
      {"created for the preference", std::nullopt, 0700, true},
      {"readable by others, left alone", 0755, 0755, false},
      {"group-writable", 0770, 0700, false},
      {"world-writable", 0777, 0700, true},
  };
  for (const auto& c : cases) {
    fs::remove_all(root / "data");
    if (c.existing) {
      fs::create_directories(data_dir);
      ::chmod(data_dir.c_str(), *c.existing);
    }
    auto mcp = controller();
    auto s = set_enabled(*mcp, !c.switch_off);
    EXPECT_FALSE(s.error) << c.what << ": " << s.error.value_or("");
    EXPECT_EQ(mode_of(data_dir), c.expected) << c.what;
    if (!c.existing) EXPECT_EQ(mode_of(data_dir.parent_path()), 0700u) << c.what;
    set_enabled(*mcp, false);
  }
}

TEST_F(DesktopMcpTest, SwitchingOffIsRememberedAcrossLaunches) {
  {
    auto mcp = controller();
    launch(*mcp);
    auto began = std::chrono::steady_clock::now();
    auto s = set_enabled(*mcp, false);
    EXPECT_LT(std::chrono::steady_clock::now() - began, kShutdownGrace);
    expect_off(s);
    EXPECT_FALSE(s.error);
    EXPECT_EQ(serving.graceful_stops, 1);
    ASSERT_TRUE(fs::exists(disabled_path));
    EXPECT_EQ(fs::file_size(disabled_path), 0u);
    EXPECT_FALSE(accepts_connections(port));
  }
  auto next = controller();
  launch(*next);
  auto s = status(*next);
  expect_off(s);
  EXPECT_FALSE(s.error);
  EXPECT_EQ(serving.starts, 1);
}

TEST_F(DesktopMcpTest, SwitchingOnDeletesThePreference) {
  auto mcp = controller();
  EXPECT_FALSE(set_enabled(*mcp, false).running);
  EXPECT_TRUE(fs::exists(disabled_path));
  auto s = set_enabled(*mcp, true);
  EXPECT_TRUE(s.running);
  EXPECT_FALSE(fs::exists(disabled_path));
}

TEST_F(DesktopMcpTest, SwitchingOnTwiceKeepsServerAndToken) {
  auto mcp = controller();
  auto first = set_enabled(*mcp, true);
  write_file(token_path, "00000000000000000000000000000000");
  auto second = set_enabled(*mcp, true);
  EXPECT_TRUE(second.running);
  EXPECT_EQ(second.token, first.token) << "a running server keeps its token";
  EXPECT_EQ(serving.starts, 1);
  EXPECT_FALSE(fs::exists(disabled_path));
}

TEST_F(DesktopMcpTest, SwitchingOffWhileOffWritesThePreference) {
  auto mcp = controller();
  auto s = set_enabled(*mcp, false);
  expect_off(s);
  EXPECT_FALSE(s.error);
  EXPECT_TRUE(fs::exists(disabled_path));
  EXPECT_FALSE(fs::exists(token_path));
}

TEST_F(DesktopMcpTest, TakenPortIsReportedAndThePreferenceStaysOn) {
  asio::io_context io;
  tcp::acceptor squatter(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
  auto mcp = controller();
  launch(*mcp);
  auto s = status(*mcp);
  expect_off(s);
  ASSERT_TRUE(s.error);
  EXPECT_EQ(*s.error, "Could not start MCP. Address already in use");
  EXPECT_FALSE(fs::exists(disabled_path));
  EXPECT_EQ(serving.starts, 0);
  // The error survives status reads and is cleared by the next switch.
  EXPECT_EQ(status(*mcp).error, s.error);
  squatter.close();
  auto retried = set_enabled(*mcp, true);
  EXPECT_TRUE(retried.running);
  EXPECT_FALSE(retried.error);
}

TEST_F(DesktopMcpTest, SavedTokenFormsAreUsedAsWritten) {
  const std::pair<const char*, const char*> cases[] = {
      {"0123456789abcdef0123456789abcdef\n", "0123456789abcdef0123456789abcdef"},
      {"  0123456789abcdef0123456789abcdef  ", "0123456789abcdef0123456789abcdef"},
      {"\t0123456789ABCDEF0123456789ABCDEF\r\n", "0123456789ABCDEF0123456789ABCDEF"},
      {"01234567-89ab-cdef-0123-456789abcdef", "01234567-89ab-cdef-0123-456789abcdef"},
      {"{01234567-89AB-cdef-0123-456789abcdef}\n", "{01234567-89AB-cdef-0123-456789abcdef}"},
      {"urn:uuid:01234567-89ab-cdef-0123-456789abcdef",
       "urn:uuid:01234567-89ab-cdef-0123-456789abcdef"},
      {"\xC2\xA0"
       "0123456789abcdef0123456789abcdef"
       "\xE3\x80\x80",
       "0123456789abcdef0123456789abcdef"},
  };
  fs::create_directories(data_dir);
  for (const auto& [saved, token] : cases) {
    write_file(token_path, saved);
    auto mcp = controller();
    auto s = set_enabled(*mcp, true);
    EXPECT_TRUE(s.running) << saved << " " << s.error.value_or("");
    EXPECT_EQ(s.token.value_or(""), token);
    EXPECT_EQ(read_file(token_path), saved) << "the file is not rewritten";
    set_enabled(*mcp, false);
  }
}

TEST_F(DesktopMcpTest, InvalidTokenStopsTheStartAndIsLeftAlone) {
  fs::create_directories(data_dir);
  for (const char* saved :
       {"", "\n", "hello", "0123456789abcdef0123456789abcde", "0123456789abcdef 0123456789abcdef",
        "urn:uuid:0123456789abcdef0123456789abcdef"}) {
    write_file(token_path, saved);
    auto mcp = controller();
    launch(*mcp);
    auto s = status(*mcp);
    expect_off(s);
    EXPECT_EQ(s.error.value_or(""), "Could not start MCP. The saved MCP access token is invalid.")
        << saved;
    EXPECT_EQ(read_file(token_path), saved);
  }
  EXPECT_EQ(serving.starts, 0);
}

TEST_F(DesktopMcpTest, UnreadableTokenIsReported) {
  fs::create_directories(token_path);  // a directory where the file should be
  auto mcp = controller();
  auto s = set_enabled(*mcp, true);
  expect_off(s);
  EXPECT_EQ(s.error.value_or(""), "Could not start MCP. Is a directory");

  fs::remove(token_path);
  write_file(token_path,
             "\xFF\xFE"
             "0123456789abcdef0123456789abcdef");
  s = set_enabled(*mcp, true);
  expect_off(s);
  EXPECT_EQ(s.error.value_or(""),
            "Could not start MCP. The MCP access token file is not UTF-8 text.");
}

TEST_F(DesktopMcpTest, DanglingLinkAtTheTokenPathIsNotWrittenThrough) {
  fs::create_directories(data_dir);
  fs::create_symlink(root / "elsewhere", token_path);
  auto mcp = controller();
  auto s = set_enabled(*mcp, true);
  expect_off(s);
  EXPECT_EQ(s.error.value_or(""), "Could not start MCP. File exists");
  EXPECT_FALSE(fs::exists(root / "elsewhere"));
}

TEST_F(DesktopMcpTest, DeletedTokenIsReplacedAtTheNextStart) {
  auto mcp = controller();
  auto first = set_enabled(*mcp, true);
  fs::remove(token_path);
  EXPECT_EQ(status(*mcp).token, first.token);
  set_enabled(*mcp, false);
  auto again = set_enabled(*mcp, true);
  ASSERT_TRUE(again.token);
  EXPECT_NE(again.token, first.token);
  EXPECT_EQ(read_file(token_path), *again.token);
}

TEST_F(DesktopMcpTest, UnsearchablePreferenceAtLaunchIsReported) {
  // A plain file where the data directory should be makes the existence test itself fail.
  fs::create_directories(data_dir.parent_path());
  write_file(data_dir, "not a directory");
  auto mcp = controller();
  launch(*mcp);
  auto s = status(*mcp);
  expect_off(s);
  EXPECT_EQ(s.error.value_or(""), "Could not read the MCP preference. Not a directory");
}

TEST_F(DesktopMcpTest, PreferenceThatCannotBeSavedChangesNothing) {
  auto mcp = controller();
  auto running = set_enabled(*mcp, true);
  ASSERT_TRUE(running.running);
  // A directory in the preference file's place can be neither truncated nor unlinked.
  fs::create_directories(disabled_path / "x");
  auto s = set_enabled(*mcp, false);
  EXPECT_TRUE(s.running) << "switching off while running leaves the server running";
  EXPECT_EQ(s.token, running.token);
  EXPECT_EQ(s.error.value_or(""), "Could not save the MCP preference. Is a directory");
  s = set_enabled(*mcp, true);
  EXPECT_TRUE(s.running);
  EXPECT_EQ(s.error.value_or("").rfind("Could not save the MCP preference. ", 0), 0u);
}

TEST_F(DesktopMcpTest, StubbornServerIsAbortedAfterTheGrace) {
  auto mcp = controller(serving.stubborn());
  ASSERT_TRUE(set_enabled(*mcp, true).running);
  auto began = std::chrono::steady_clock::now();
  auto s = set_enabled(*mcp, false);
  auto took = std::chrono::steady_clock::now() - began;
  expect_off(s);
  EXPECT_FALSE(s.error);
  EXPECT_GE(took, kShutdownGrace);
  EXPECT_LT(took, kShutdownGrace + 3s);
  EXPECT_FALSE(accepts_connections(port));
}

TEST_F(DesktopMcpTest, ServerThatEndedByItselfReadsOffAndRestarts) {
  auto mcp = controller(serving.short_lived());
  set_enabled(*mcp, true);
  // The task ends on its own; the status notices without any call in between.
  for (int i = 0; i < 200 && status(*mcp).running; ++i) std::this_thread::sleep_for(5ms);
  expect_off(status(*mcp));
  set_enabled(*mcp, true);
  EXPECT_EQ(serving.starts, 2);
}

TEST_F(DesktopMcpTest, CommandsAnswerThroughCallbacks) {
  auto mcp = controller();
  std::promise<McpStatus> on, read;
  mcp->set_enabled_async(true, [&](McpStatus s) { on.set_value(std::move(s)); });
  auto s = on.get_future().get();
  EXPECT_TRUE(s.running);
  mcp->status_async([&](McpStatus s) { read.set_value(std::move(s)); });
  EXPECT_EQ(read.get_future().get().token, s.token);
}

// The status code of one HTTP request to the endpoint, sent on a fresh connection.
int http_status(std::uint16_t port, const std::string& authorization) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
  std::string body =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
      R"("capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";
  std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nAuthorization: " + authorization +
                        "\r\nContent-Type: application/json\r\n"
                        "Accept: application/json, text/event-stream\r\nConnection: close\r\n"
                        "Content-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body;
  asio::write(socket, asio::buffer(request));
  std::string answer;
  boost::system::error_code ec;
  asio::read(socket, asio::dynamic_buffer(answer), asio::transfer_at_least(12), ec);
  if (answer.size() < 12) return 0;
  return std::stoi(answer.substr(9, 3));
}

TEST_F(DesktopMcpTest, TheRealEndpointServesWithTheSavedToken) {
  auto mcp = std::make_unique<DesktopMcp>(token_path, pool.get_executor(), port);
  auto s = set_enabled(*mcp, true);
  ASSERT_TRUE(s.running) << s.error.value_or("");
  EXPECT_EQ(http_status(port, "Bearer " + *s.token), 200);
  EXPECT_EQ(http_status(port, "Bearer 0123456789abcdef0123456789abcdef"), 401);
  auto began = std::chrono::steady_clock::now();
  expect_off(set_enabled(*mcp, false));
  EXPECT_LT(std::chrono::steady_clock::now() - began, kShutdownGrace);
  EXPECT_FALSE(accepts_connections(port));
  // Switched on again, the same token works again.
  auto again = set_enabled(*mcp, true);
  EXPECT_EQ(again.token, s.token);
  EXPECT_EQ(http_status(port, "Bearer " + *s.token), 200);
}

TEST(McpStatusTest, JsonKeysInOrder) {
  McpStatus s;
  EXPECT_EQ(
      boost::json::serialize(s.to_json()),
      R"({"running":false,"url":"http://127.0.0.1:17845/mcp","command":null,"token":null,"error":null})");
  EXPECT_EQ(endpoint_url().size(), 26u);
  s.running = true;
  s.token = "t";
  s.error = "e";
  EXPECT_EQ(
      boost::json::serialize(s.to_json()),
      R"({"running":true,"url":"http://127.0.0.1:17845/mcp","command":null,"token":"t","error":"e"})");
}

TEST(AccessTokenTest, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space(" \t\n\v\f\rab c\xC2\x85"), "ab c");
  EXPECT_EQ(trim_white_space("\xE2\x80\x83"
                             "x"
                             "\xE2\x80\xA8"),
            "x");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B"
                             "x"),
            "\xE2\x80\x8B"
            "x")
      << "zero width space stays";
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_TRUE(is_valid_utf8("plain \xC3\xA9 \xF0\x9F\x98\x80"));
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
}

}  // namespace
}  // namespace qm::mcp
