// What a request costs in the account service, as ratios to answering a health check in-process
// (no storage, no network): a profile read, a refresh rotation (a write transaction), and a
// profile read over HTTPS on a kept-alive connection. SQLite always; PostgreSQL too when
// QM_TEST_POSTGRES_URL names a server.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "api.h"
#include "crypto.h"
#include "server.h"
#include "tls.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace json = boost::json;
using namespace qm::account;

namespace {

// Mean wall time of one call in microseconds, after n / 10 + 1 untimed calls that let caches and
// first-use setup settle: 500 timed calls follow 51 untimed ones. The loop's own cost and the
// checks inside op count too.
double per_op_us(int n, const std::function<void()>& op) {
  for (int i = 0; i < n / 10 + 1; ++i) op();  // warm-up
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) op();
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(t1 - t0).count() / n;
}

// Without a token no Authorization header is sent, which is enough for the health check.
Request get(const std::string& target, const std::string& token = {}) {
  Request req{http::verb::get, target, 11};
  req.set(http::field::host, "127.0.0.1");
  if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
  return req;
}

// Runs inside the timed operations as well; a wrong status stops the bench instead of passing a
// fast error off as a fast answer.
void expect(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench/account: %s failed\n", what);
    std::exit(1);
  }
}

void run(const std::string& label, const std::string& database, const std::filesystem::path& dir) {
  SystemClock clock;
  auto store = open_store(database, clock.now_ms());
  Accounts accounts(*store, clock);
  ApiOptions options;
  // Thousands of requests come from one address within moments, 551 of them refreshes, and any
  // status but 200 ends the bench. Per-minute limits would therefore stop the run.
  options.signin_per_minute = 0;
  options.token_per_minute = 0;
  Api api(accounts, options);
  User user = store->upsert_user("local", "bench@example.com", "Bench", "bench@example.com",
                                 clock.now_ms());
  // The handoff is bound to the hash of the verifier, and the exchange must present the verifier
  // itself; doing both here yields a session without a sign-in page.
  std::string verifier = sha256_hex("bench");
  auto session = accounts.exchange(accounts.issue_handoff(sha256_hex(verifier), user), verifier);
  expect(session.has_value(), "sign-in");

  const int n = 2000;
  double health = per_op_us(n, [&] {
    expect(api.handle(get("/api/health"), "127.0.0.1").result() == http::status::ok, "health");
  });
  // Every call presents the same access token, so this adds authentication and the profile lookup
  // to what the health check costs.
  double me = per_op_us(n, [&] {
    expect(
        api.handle(get("/api/me", session->access_token), "127.0.0.1").result() == http::status::ok,
        "me");
  });
  // Carries the newest refresh token from one call to the next. Warm-up calls move it forward too,
  // so the timed ones continue from there.
  std::string refresh_token = session->refresh_token;
  // A quarter of the other counts, 500 timed calls, since each one writes. Building the JSON body
  // and parsing the answer are included in the time.
  double rotate = per_op_us(n / 4, [&] {
    Request req{http::verb::post, "/api/auth/refresh", 11};
    req.set(http::field::content_type, "application/json");
    req.body() = json::serialize(json::object{{"refreshToken", refresh_token}});
    req.prepare_payload();
    auto res = api.handle(req, "127.0.0.1");
    expect(res.result() == http::status::ok, "refresh");
    refresh_token = std::string(json::parse(res.body()).at("refreshToken").as_string());
  });
  // A second session, so the HTTPS reads do not depend on what 551 rotations did to the first
  // one's access token.
  auto fresh = accounts.exchange(accounts.issue_handoff(sha256_hex(verifier), user), verifier);

  auto certs = ensure_local_certificates(dir);
  // Binds to port 0, so the system chooses a free port and runs cannot collide on a fixed one.
  Server server(api, make_server_tls(certs.server_cert.string(), certs.server_key.string()),
                asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0),
                [](const std::string&) {});
  server.start();
  asio::io_context io;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.load_verify_file(certs.ca_cert.string());
  tls.set_verify_mode(asio::ssl::verify_peer);
  beast::ssl_stream<beast::tcp_stream> stream(io, tls);
  stream.set_verify_callback(asio::ssl::host_name_verification("127.0.0.1"));
  beast::get_lowest_layer(stream).connect(
      asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()));
  stream.handshake(asio::ssl::stream_base::client);
  // Outlives the single request: bytes read past the end of one answer must be there for the next
  // read.
  beast::flat_buffer buffer;
  // Connection and handshake are already done, so this times encryption, loopback transport and
  // the server's handling, with one request under way at a time.
  double wire = per_op_us(n / 2, [&] {
    auto req = get("/api/me", fresh->access_token);
    http::write(stream, req);
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    expect(res.result() == http::status::ok, "me over HTTPS");
  });
  // The server must have finished before the function returns, because api, accounts and store are
  // destroyed then.
  server.stop(0);
  server.wait();

  // All four rows are divided by the in-process health check, the HTTPS row too, so its ratio
  // contains the transport: 150 us over HTTPS against a 5 us check prints 30.0.
  std::printf("%-10s %-34s %9.1f us/op  ratio %6.1f\n", label.c_str(),
              "health in-process (reference)", health, 1.0);
  std::printf("%-10s %-34s %9.1f us/op  ratio %6.1f\n", label.c_str(), "profile read in-process",
              me, me / health);
  std::printf("%-10s %-34s %9.1f us/op  ratio %6.1f\n", label.c_str(),
              "refresh rotation in-process", rotate, rotate / health);
  std::printf("%-10s %-34s %9.1f us/op  ratio %6.1f\n", label.c_str(), "profile read over HTTPS",
              wire, wire / health);
}

}  // namespace

// The random suffix gives each run its own directory, for the SQLite file and the certificates, so
// simultaneous runs do not share either.
int main() {
  auto dir =
      std::filesystem::temp_directory_path() / ("qm-account-bench-" + random_token().substr(0, 10));
  std::filesystem::create_directories(dir);
  run("sqlite", (dir / "bench.sqlite3").string(), dir);
  if (const char* pg = std::getenv("QM_TEST_POSTGRES_URL"); pg && *pg) run("postgresql", pg, dir);
  std::filesystem::remove_all(dir);
}
