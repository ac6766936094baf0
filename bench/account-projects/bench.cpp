// What a cloud project save costs in the account service: PUT /api/projects/{id} with a 1 MB
// document, in-process and over HTTPS on a kept-alive connection, beside the service's own
// health check answered the same way (the reference). SQLite always; PostgreSQL too when
// QM_TEST_POSTGRES_URL names a server.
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

// Returns the mean time of one call in microseconds. The n / 10 + 1 calls before the clock starts
// are not counted: 200 timed saves follow 21 untimed ones. Whatever op does is timed, including
// building the request and checking the answer.
double per_op_us(int n, const std::function<void()>& op) {
  for (int i = 0; i < n / 10 + 1; ++i) op();  // warm-up
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) op();
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(t1 - t0).count() / n;
}

// Ends the process at the first wrong answer, so no figures are printed for requests that failed.
void expect(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench/account-projects: %s failed\n", what);
    std::exit(1);
  }
}

// A 1 MB save body shaped like the application's: layers with keyframes, and one embedded
// image, as the project's JSON text.
std::string save_body() {
  // 600 layers with eight keyframes each, at times 0, 15 and so on up to 105, give the parser many
  // small values to work through, unlike the single long image string.
  json::array layers;
  for (int i = 0; layers.size() < 600; ++i) {
    json::array keys;
    for (int k = 0; k < 8; ++k)
      keys.push_back(json::object{{"t", k * 15},
                                  {"s", json::array{i * 1.5, k * 2.25, 100}},
                                  {"o", json::object{{"x", 0.33}, {"y", 0}}},
                                  {"i", json::object{{"x", 0.67}, {"y", 1}}}});
    layers.push_back(
        json::object{{"ty", 4},
                     {"nm", "Layer " + std::to_string(i)},
                     {"ind", i + 1},
                     {"ks", json::object{{"p", json::object{{"a", 1}, {"k", std::move(keys)}}}}}});
  }
  json::object project{{"v", "5.7.0"}, {"fr", 30},      {"w", 512},
                       {"h", 512},     {"nm", "Bench"}, {"layers", std::move(layers)}};
  // Measured before the image is added, so the image can fill what the layers leave of 1,000,000
  // bytes: 400,000 bytes of layers get 600,000 characters. The cap at 900,000 keeps the unsigned
  // subtraction from wrapping and leaves the image at least 100,000. The wrapping objects come on
  // top, so the body ends slightly larger.
  std::string layers_text = json::serialize(project);
  std::size_t image = 1'000'000 - std::min<std::size_t>(layers_text.size(), 900'000);
  // 'Q' is a valid base64 character and needs no JSON escape, so each one adds exactly one byte.
  project["assets"] = json::array{
      json::object{{"id", "image_0"}, {"p", "data:image/png;base64," + std::string(image, 'Q')}}};
  json::object document{{"id", "bench"}, {"project", std::move(project)}, {"stageBg", "paper"}};
  return json::serialize(json::object{{"name", "Bench"}, {"document", std::move(document)}});
}

// An empty token leaves the Authorization header out, as the health checks do.
Request request(http::verb method, const std::string& target, const std::string& token) {
  Request req{method, target, 11};
  req.set(http::field::host, "127.0.0.1");
  if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
  return req;
}

void print(const std::string& label, const char* what, double us, double reference) {
  std::printf("%-10s %-36s %9.1f us/request  ratio %6.1f\n", label.c_str(), what, us,
              us / reference);
}

void run(const std::string& label, const std::string& database, const std::filesystem::path& dir,
         const std::string& body) {
  SystemClock clock;
  auto store = open_store(database, clock.now_ms());
  Accounts accounts(*store, clock);
  ApiOptions options;
  // The two save measurements send 442 PUTs with their warm-ups, and any status but 200 ends the
  // bench, so a per-minute limit must not step in.
  options.projects_per_minute = 0;
  Api api(accounts, options);
  User user = store->upsert_user("local", "bench@example.com", "Bench", "bench@example.com",
                                 clock.now_ms());
  // Signs in without a browser: the handoff is issued against the verifier's hash, then exchanged
  // by presenting the verifier itself.
  std::string verifier = sha256_hex("bench");
  auto session = accounts.exchange(accounts.issue_handoff(sha256_hex(verifier), user), verifier);
  expect(session.has_value(), "sign-in");
  const std::string& token = session->access_token;

  // Every save sends the version the previous answer returned, starting from 0. In-process and
  // HTTPS saves share this counter because they write the same project; a separate one would send
  // an outdated If-Match.
  std::int64_t version = 0;
  // Copies the whole body into a new request each time, so that copy is part of both save figures.
  // prepare_payload() sets Content-Length, which the server needs to find the end of the body.
  auto put = [&] {
    auto req = request(http::verb::put, "/api/projects/bench", token);
    req.set(http::field::if_match, std::to_string(version));
    req.set(http::field::content_type, "application/json");
    req.body() = body;
    req.prepare_payload();
    return req;
  };
  // Takes a plain status and text so that it serves both the API's response and the HTTPS
  // client's.
  auto saved = [&](unsigned status, const std::string& answer) {
    expect(status == 200, "save");
    version = json::parse(answer).at("project").at("version").as_int64();
  };

  const int n = 2000, saves = 200;
  double health = per_op_us(n, [&] {
    expect(api.handle(request(http::verb::get, "/api/health", {}), "127.0.0.1").result() ==
               http::status::ok,
           "health");
  });
  double save = per_op_us(saves, [&] {
    auto res = api.handle(put(), "127.0.0.1");
    saved(res.result_int(), res.body());
  });

  auto certs = ensure_local_certificates(dir);
  // Port 0 lets the system pick a free port; the client asks server.port() for it after start().
  Server server(api, make_server_tls(certs.server_cert.string(), certs.server_key.string()),
                asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0),
                [](const std::string&) {});
  server.start();
  // Never run: the client uses only blocking calls, which need the context just to construct the
  // stream.
  asio::io_context io;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.load_verify_file(certs.ca_cert.string());
  tls.set_verify_mode(asio::ssl::verify_peer);
  beast::ssl_stream<beast::tcp_stream> stream(io, tls);
  stream.set_verify_callback(asio::ssl::host_name_verification("127.0.0.1"));
  beast::get_lowest_layer(stream).connect(
      asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()));
  // Turns off Nagle's algorithm, so the small tail of a request is not held back until earlier
  // data is acknowledged.
  beast::get_lowest_layer(stream).socket().set_option(asio::ip::tcp::no_delay(true));
  stream.handshake(asio::ssl::stream_base::client);
  // Kept across requests because a read may take in more than one message needs, and the rest
  // belongs to the next read.
  beast::flat_buffer buffer;
  // One request and its answer at a time on the open connection, so the TCP and TLS handshakes
  // stay outside the timings.
  auto over_https = [&](const Request& req) {
    http::write(stream, req);
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    return res;
  };
  double wire_health = per_op_us(n / 2, [&] {
    expect(over_https(request(http::verb::get, "/api/health", {})).result() == http::status::ok,
           "health over HTTPS");
  });
  double wire_save = per_op_us(saves, [&] {
    auto res = over_https(put());
    saved(res.result_int(), res.body());
  });
  // Stopped and waited for while the API, accounts and store it depends on still exist.
  server.stop(0);
  server.wait();

  // Each save is divided by the health check that went the same way, so the HTTPS ratio does not
  // charge the save for the transport: 6000 us against a 200 us check prints 30.0. The reference
  // rows print 1.0.
  print(label, "health in-process (reference)", health, health);
  print(label, "PUT 1 MB project in-process", save, health);
  print(label, "health over HTTPS (reference)", wire_health, wire_health);
  print(label, "PUT 1 MB project over HTTPS", wire_save, wire_health);
}

}  // namespace

int main() {
  auto dir = std::filesystem::temp_directory_path() /
             ("qm-account-projects-bench-" + random_token().substr(0, 10));
  std::filesystem::create_directories(dir);
  // Built once, so both back ends store the same document.
  std::string body = save_body();
  std::printf("save body: %zu bytes\n", body.size());
  run("sqlite", (dir / "bench.sqlite3").string(), dir, body);
  // A variable that is set but empty counts as unset.
  if (const char* pg = std::getenv("QM_TEST_POSTGRES_URL"); pg && *pg)
    run("postgresql", pg, dir, body);
  // By now run() has returned and released its store, so the SQLite file is no longer in use.
  std::filesystem::remove_all(dir);
}
