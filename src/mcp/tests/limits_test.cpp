// What keeps the agent endpoint answering when something local misbehaves: the session cap,
// the connection cap with its request-head deadline, the open-file limit, and the heap handed
// back after large requests.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <boost/json/parse.hpp>
#include <thread>

#include "child_process.h"
#include "endpoint_fixture.h"
#include "mcp/descriptor_limit.h"
#include "mcp/session_manager.h"

namespace qm::mcp::testing {
namespace {
namespace http = boost::beast::http;
namespace json = boost::json;
using namespace std::chrono_literals;

// Only the JSON-RPC body. http_post and TestServerProcess::initialize put the HTTP head around it,
// and the latter takes its Content-Length from the size of this string, so the text can change
// without touching any count.
const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";

// With a cap of 3, each create after the third must end a session or be refused. The test keeps
// its own shared pointers, so ended() can still be asked of a session the manager has already
// dropped.
TEST(SessionCap, TheLeastRecentlyUsedIdleSessionMakesRoom) {
  SessionManager sessions(editor::EditorBridge(), 3);
  auto a = sessions.create("2025-11-25");
  auto b = sessions.create("2025-11-25");
  auto c = sessions.create("2025-11-25");
  ASSERT_TRUE(a && b && c);
  sessions.find(a->id());  // a is now the most recently used; b the least
  auto d = sessions.create("2025-11-25");
  ASSERT_TRUE(d);
  EXPECT_EQ(sessions.size(), 3u);
  EXPECT_TRUE(b->ended());
  EXPECT_FALSE(sessions.find(b->id()));
  // A lookup counts as use, so these checks also reorder the sessions: && runs them left to right
  // and leaves a the oldest, then c, then d.
  EXPECT_TRUE(sessions.find(a->id()) && sessions.find(c->id()) && sessions.find(d->id()));

  // Busy sessions (a request being answered, an open stream) are passed over.
  ASSERT_TRUE(c->begin_request("1", make_cancel_signal()));
  auto stream = d->open_stream();
  ASSERT_TRUE(stream);
  sessions.find(c->id());
  sessions.find(d->id());  // order now: a, c, d; a is idle
  auto e = sessions.create("2025-11-25");
  ASSERT_TRUE(e);
  EXPECT_TRUE(a->ended());
  EXPECT_FALSE(c->ended());
  EXPECT_FALSE(d->ended());
  // With every session busy there is no room, and nothing busy is ended to make some.
  ASSERT_TRUE(e->begin_request("2", make_cancel_signal()));
  // All 3 places are now busy: c and e are each answering a request and d has an open stream. The
  // refusal is an empty pointer, and the next line shows that it comes from the cap and not from a
  // shutdown.
  EXPECT_FALSE(sessions.create("2025-11-25"));
  EXPECT_FALSE(sessions.is_shut_down());
  EXPECT_EQ(sessions.size(), 3u);
  // Finishing its request makes c the only idle session, so the next create succeeds by ending c,
  // while d and e stay busy.
  c->end_request("1");
  EXPECT_TRUE(sessions.create("2025-11-25"));
  EXPECT_TRUE(c->ended());
}

TEST(SessionCap, IdleSessionsExpireWhenNewOnesAreCreated) {
  // The cap of 100 is never reached here, so only the 50 ms idle limit can end a session. The 120
  // ms sleep is more than twice that limit, and the create after it is what triggers the expiry.
  // The busy and the fresh session remain, hence a size of 2.
  SessionManager sessions(editor::EditorBridge(), 100, 50ms);
  auto old = sessions.create("2025-11-25");
  auto busy = sessions.create("2025-11-25");
  ASSERT_TRUE(busy->begin_request("1", make_cancel_signal()));
  std::this_thread::sleep_for(120ms);
  auto fresh = sessions.create("2025-11-25");
  EXPECT_TRUE(old->ended());
  EXPECT_FALSE(busy->ended()) << "a session answering a request does not expire";
  EXPECT_FALSE(fresh->ended());
  EXPECT_EQ(sessions.size(), 2u);
}

// The kept session is looked up once per 100 creations. Just after a lookup it is the newest, so
// the next 100 creations must find at least 100 older sessions to end before reaching it. The test
// therefore needs kMaxSessions to be above 100; with a smaller cap the kept session would be ended
// between two lookups.
TEST(SessionCap, ThirtyThousandAbandonedSessionsStayAtTheCap) {
  SessionManager sessions{editor::EditorBridge()};
  std::shared_ptr<Session> kept;
  for (int i = 0; i < 30'000; ++i) {
    auto s = sessions.create("2025-11-25");
    ASSERT_TRUE(s);
    if (i == 0) kept = s;
    if (i % 100 == 0) sessions.find(kept->id());  // an agent that keeps using its session
  }
  EXPECT_EQ(sessions.size(), SessionManager::kMaxSessions);
  EXPECT_FALSE(kept->ended());
  EXPECT_TRUE(sessions.find(kept->id()));
}

TEST(DescriptorLimit, SoftLimitIsRaisedToTheHardOne) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  if (before.rlim_max == RLIM_INFINITY || before.rlim_max < 64)
    GTEST_SKIP() << "the hard open-file limit is unlimited or too small to lower the soft one";
  // Only the soft limit is lowered, because a process without privileges can raise it back up to
  // the hard limit but could not restore a lowered hard limit. With a hard limit of 4096 the soft
  // one becomes 2048, and raise_open_file_limit must return 4096.
  rlimit lowered{before.rlim_max / 2, before.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  EXPECT_EQ(raise_open_file_limit(), before.rlim_max);
  rlimit after{};
  ::getrlimit(RLIMIT_NOFILE, &after);
  // The kernel is asked as well, so a right return value without a real change would fail. The old
  // limits are put back afterwards because they hold for the whole process and would carry over
  // into later tests.
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &before);
}

// The expected caps fit a quarter of the limit, held between 8 and 512: 1024 gives 256, 16 would
// give 4 but is lifted to 8, and 20000 would give 5000 but is held at 512.
TEST(DescriptorLimit, ConnectionCapLeavesMostDescriptorsToTheApplication) {
  struct Case {
    std::size_t limit, cap;
  } cases[] = {{1024, 256}, {256, 64}, {16, 8}, {20000, 512}, {1 << 20, 512}};
  for (const auto& c : cases) EXPECT_EQ(connection_cap(c.limit), c.cap) << c.limit;
}

// A plain loopback TCP connection that sends nothing unless told to.
class Socket {
 public:
  // A failure is only recorded, for the test to read through connected(). Success means that the
  // kernel finished the handshake; the connection may still be waiting in the listen queue, not
  // yet accepted by the server.
  explicit Socket(unsigned short port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  // The object owns its descriptor, so a copy would close the same number twice, possibly hitting
  // a file opened in between.
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return connected_; }
  bool send(std::string_view bytes) {
    // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE and
    // kill the test process. The socket is blocking, so a large request goes out in one call; a
    // short write counts as failure.
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // Everything until the server closes or `limit` passes; nullopt when it did not close.
  std::optional<std::string> until_closed(std::chrono::milliseconds limit) {
    set_timeout(limit);
    std::string got;
    auto end = std::chrono::steady_clock::now() + limit;
    // The receive time-out only bounds a silent server. This check also ends the wait for one that
    // keeps sending without ever closing.
    while (std::chrono::steady_clock::now() < end) {
      char buffer[4096];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      // A reset counts as a close, since a server that closes with unread input may send one
      // instead of an orderly end. The result can be an empty string, which still tests as true
      // because the optional holds a value.
      if (n == 0 || (n < 0 && errno == ECONNRESET)) return got;
      if (n < 0) return std::nullopt;  // timed out
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return std::nullopt;
  }
  // The first response's status line and body, read within `limit`; empty when none came.
  std::string response(std::chrono::milliseconds limit) {
    set_timeout(limit);
    std::string got;
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      auto head_end = got.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        auto length_at = got.find("Content-Length: ");
        // The 16 skips the header name, colon and space. Without a Content-Length the body counts
        // as empty, so the head of an event stream is returned as soon as it is complete, without
        // waiting for the stream to end.
        std::size_t length =
            length_at == std::string::npos ? 0 : std::stoul(got.substr(length_at + 16));
        if (got.size() >= head_end + 4 + length) return got.substr(0, head_end + 4 + length);
      }
      char buffer[4096];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      // A close, an error and a time-out all end the wait, and a partly received response is
      // dropped, so callers see an empty string.
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return {};
  }
  // True when the server has not closed the connection (nothing to read yet, or data).
  bool still_open() {
    char c;
    // MSG_PEEK leaves the byte in place for a later read, and MSG_DONTWAIT makes an idle
    // connection report EAGAIN at once instead of blocking. A return of 0 means the server has
    // closed.
    ssize_t n = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
  }

 private:
  void set_timeout(std::chrono::milliseconds limit) {
    // The limit is split into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs. A limit
    // of zero would switch the time-out off, so callers must pass a positive one.
    timeval tv{static_cast<time_t>(limit.count() / 1000),
               static_cast<suseconds_t>((limit.count() % 1000) * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }

  int fd_;
  bool connected_ = false;
};

class HeadDeadline : public ::testing::Test {
 protected:
  // The bridge is declared first because members are destroyed in reverse order, so the server is
  // gone before the bridge it was given.
  editor::EditorBridge bridge;
  RunningEndpoint server{bridge};
};

TEST_F(HeadDeadline, AConnectionThatSendsNothingOrTricklesIsClosedWithinSeconds) {
  // Before this deadline either one held its connection for two minutes. The limit below is
  // far above the deadline and far below that.
  const auto limit = 40s;
  Socket silent(server.port());
  Socket trickling(server.port());
  ASSERT_TRUE(silent.connected() && trickling.connected());
  std::thread trickle([&] {
    // The head lacks its closing blank line, so it stays unfinished even after the last byte. At
    // two bytes a second the 20 bytes of the request line alone take 10 s, and the steady progress
    // must not extend the deadline. The thread stops early once a send fails on the closed
    // connection.
    std::string head = "POST /mcp HTTP/1.1\r\nHost: " + server.host() + "\r\n";
    for (char c : head) {
      if (!trickling.send(std::string_view(&c, 1))) return;
      std::this_thread::sleep_for(500ms);
    }
  });
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(silent.until_closed(limit)) << "a silent connection is closed";
  EXPECT_TRUE(trickling.until_closed(limit)) << "a trickling head is closed";
  // The two waits run one after the other, each with its own limit. This check holds both closes
  // to a single 40 s counted from the start. The checks before the join are EXPECT and not ASSERT,
  // because returning with the thread unjoined would terminate the process.
  EXPECT_LT(std::chrono::steady_clock::now() - started, limit);
  trickle.join();
  // A connection that sends its request at once is served as before.
  RawClient client(server.port());
  auto res = client.exchange(http_post(server.host(), kInitialize));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->result(), http::status::ok);
}

TEST(ConnectionCap, IdleConnectionsMakeRoomAndBusyOnesStay) {
  editor::EditorBridge bridge;
  EditorStandIn editor(bridge);
  editor.register_editor();
  EndpointOptions options;
  options.max_connections = 16;
  RunningEndpoint server(bridge, 4, options);
  ASSERT_EQ(server.stats()->connection_limit(), 16u);

  // An agent's open event stream, which must outlive any flood.
  RawClient agent(server.port());
  auto opened = agent.exchange(http_post(server.host(), kInitialize));
  ASSERT_TRUE(opened && opened->result() == http::status::ok);
  std::string id((*opened)["Mcp-Session-Id"]);
  Socket stream(server.port());
  ASSERT_TRUE(stream.send("GET /mcp HTTP/1.1\r\nHost: " + server.host() +
                          "\r\nAuthorization: Bearer " + kTestToken +
                          "\r\nAccept: text/event-stream\r\nMcp-Session-Id: " + id + "\r\n\r\n"));
  auto stream_head = stream.response(10s);
  ASSERT_EQ(stream_head.rfind("HTTP/1.1 200", 0), 0u) << stream_head;

  std::vector<std::unique_ptr<Socket>> flood;
  // Together with the agent, stream and late connections this makes 67 sockets against a cap of
  // 16. They are kept in the vector so that a closed one was closed by the server and not by the
  // test.
  for (int i = 0; i < 64; ++i) flood.push_back(std::make_unique<Socket>(server.port()));
  RawClient late(server.port());
  auto res = late.exchange(http_post(server.host(), kInitialize));
  ASSERT_TRUE(res) << "a new client gets in past a full house of idle connections";
  EXPECT_EQ(res->result(), http::status::ok);
  EXPECT_LE(server.stats()->connections(), 2 * options.max_connections);
  EXPECT_TRUE(stream.still_open()) << "the authorized stream was not taken for room";
  std::size_t closed = 0;
  for (auto& s : flood) closed += s->still_open() ? 0 : 1;
  // At most 16 of the 64 flood sockets may survive, so at least 48 must have been closed.
  EXPECT_GE(closed, 64u - options.max_connections);

  // Ending the session ends its stream as usual.
  auto ended = late.exchange("DELETE /mcp HTTP/1.1\r\nHost: " + server.host() +
                             "\r\nAuthorization: Bearer " + kTestToken +
                             "\r\nMcp-Session-Id: " + id + "\r\n\r\n");
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->result(), http::status::ok);
  EXPECT_TRUE(stream.until_closed(10s));
}

#ifndef QM_MCP_TESTSERVER
#define QM_MCP_TESTSERVER ""
#endif

// The test server in a process of its own, its port and token read from its first line.
struct TestServerProcess {
  explicit TestServerProcess(rlim_t open_files = 0)
      : child(QM_MCP_TESTSERVER, {"--threads", "2"}, open_files) {
    auto line = child.read_line();
    // When the child prints nothing, port stays 0, and the tests assert on that before using the
    // server.
    if (!line) return;
    auto info = json::parse(*line).as_object();
    port = static_cast<unsigned short>(info.at("port").to_number<int>());
    token = std::string(info.at("token").as_string());
  }
  // One command gets one line back over the child's pipes, so only one thread may call this at a
  // time. If the child is gone the object is empty, and a caller's at() throws, which fails the
  // test.
  json::object stats() {
    child.write_line("stats");
    auto line = child.read_line();
    return line ? json::parse(*line).as_object() : json::object();
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port); }
  std::string initialize() const {
    return "POST /mcp HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " + token +
           "\r\nContent-Type: application/json\r\nAccept: application/json, "
           "text/event-stream\r\nContent-Length: " +
           std::to_string(kInitialize.size()) + "\r\n\r\n" + kInitialize;
  }

  ChildProcess child;
  unsigned short port = 0;
  std::string token;
};

TEST(ConnectionCap, ElevenHundredIdleConnectionsUnderAThousandDescriptors) {
  constexpr int kIdle = 1100;
  // This process holds the client end of each connection, so it needs its own allowance of 1,300
  // files, apart from the 1024 given to the server process.
  if (!allow_open_files(kIdle + 200)) GTEST_SKIP() << "this process may not open 1,300 files";
  TestServerProcess server(1024);
  ASSERT_TRUE(server.port) << "the test server did not start";
  const auto within = 2s;
  {
    Socket before(server.port);
    ASSERT_TRUE(before.send(server.initialize()));
    ASSERT_EQ(before.response(within).rfind("HTTP/1.1 200", 0), 0u) << "answered before";
  }
  std::vector<std::unique_ptr<Socket>> idle;
  for (int i = 0; i < kIdle; ++i) {
    idle.push_back(std::make_unique<Socket>(server.port));
    ASSERT_TRUE(idle.back()->connected()) << i;
  }
  Socket agent(server.port);
  ASSERT_TRUE(agent.send(server.initialize()));
  auto answer = agent.response(within);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << "an agent is answered during the flood";
  auto stats = server.stats();
  EXPECT_LE(stats.at("connections").to_number<std::size_t>(),
            2 * stats.at("connectionLimit").to_number<std::size_t>());
  idle.clear();
  Socket after(server.port);
  ASSERT_TRUE(after.send(server.initialize()));
  EXPECT_EQ(after.response(within).rfind("HTTP/1.1 200", 0), 0u) << "and after it";
}

TEST(HeapTrim, LargeRequestsDoNotKeepTheirMemory) {
  TestServerProcess server;
  ASSERT_TRUE(server.port) << "the test server did not start";
  auto rss = [&] { return server.stats().at("rssKiB").to_number<long>(); };
  auto big = [&](std::size_t size) {
    std::string head =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","pad":")";
    std::string tail = R"("}})";
    // The padding brings the body to exactly the requested size. The size must not be below the
    // length of head and tail, as the unsigned subtraction would wrap round.
    std::string body = head + std::string(size - head.size() - tail.size(), 'x') + tail;
    return "POST /mcp HTTP/1.1\r\nHost: " + server.host() + "\r\nAuthorization: Bearer " +
           server.token +
           "\r\nContent-Type: application/json\r\nAccept: application/json, "
           "text/event-stream\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  {
    Socket warm(server.port);
    ASSERT_TRUE(warm.send(server.initialize()));
    ASSERT_FALSE(warm.response(10s).empty());
  }
  // Taken after one small request, so that memory the server sets up on first use is part of the
  // baseline and not counted as growth.
  long baseline = rss();
  // Several clients at once, as agents sending large documents would.
  std::vector<std::thread> clients;
  std::atomic<int> answered{0};
  for (int i = 0; i < 3; ++i) {
    clients.emplace_back([&] {
      Socket client(server.port);
      if (client.send(big(20 * 1024 * 1024)) && !client.response(60s).empty()) ++answered;
    });
  }
  for (auto& t : clients) t.join();
  ASSERT_EQ(answered, 3);
  // Each request takes its 20 MiB body several times over while it is answered; the memory is
  // handed back just after the answer is written, so it is watched for a while.
  long after = rss();
  // Polls up to 100 times, 50 ms apart, so about 5 s, and stops early once growth is below 16 MiB.
  // That bound is smaller than one 20 MiB body, so even a single body still resident would fail
  // the test.
  for (int i = 0; i < 100 && after - baseline >= 16 * 1024; ++i) {
    std::this_thread::sleep_for(50ms);
    after = rss();
  }
  EXPECT_LT(after - baseline, 16 * 1024) << "baseline " << baseline << " KiB, after " << after;
}

}  // namespace
}  // namespace qm::mcp::testing
