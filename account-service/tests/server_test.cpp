/*
 * Runs the account server inside the test process on a loopback port and checks it from the client
 * end of real TLS connections, against both storage backends. The fixture builds certificates,
 * accounts over the store, the API and then the server, and stops the server before those parts go
 * away. Many tests send raw request bytes over a short-lived connection and judge the parsed
 * reply; others drive the socket or OpenSSL directly to reach timing, cipher and keep-alive
 * behaviour. The server answers on other threads while the test blocks, so collected log lines are
 * shared under a mutex. Certificate creation is tested without a server.
 */
#include "server.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/json.hpp>
#include <fstream>
#include <mutex>
#include <thread>

#include "api.h"
#include "crypto.h"
#include "test_support.h"
#include "tls.h"
#include "wire_support.h"

namespace qm::account::testing {
namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace json = boost::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keeps just the nine permission bits. The struct starts zeroed, so a failed stat yields 0, which
// matches neither 0600 nor 0700 and fails the caller's check.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Calls the same function three times on one directory: on an empty one, on a complete set, and on
// a set whose server key has been deleted.
TEST(LocalCertificates, CreatedOnceWithPrivateKeysAndLoopbackNames) {
  TempDir dir;
  auto first = ensure_local_certificates(dir.path());
  EXPECT_TRUE(first.created_authority);
  EXPECT_EQ(first.ca_cert, dir.path() / "tls" / "ca.pem");
  EXPECT_EQ(mode_of(first.server_key), 0600u);
  EXPECT_EQ(mode_of(dir.path() / "tls" / "ca-key.pem"), 0600u);
  EXPECT_EQ(mode_of(dir.path() / "tls"), 0700u);
  std::string ca_text = slurp(first.ca_cert);

  // A complete set must be left as it is. Identical CA text matters because a new authority would
  // break clients that already trust the old one.
  auto second = ensure_local_certificates(dir.path());
  EXPECT_FALSE(second.created_authority);
  EXPECT_FALSE(second.created_server);
  EXPECT_EQ(slurp(second.ca_cert), ca_text);

  BIO* bio = BIO_new_file(first.server_cert.c_str(), "r");
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  // The parsed certificate does not depend on the BIO, so the BIO can go before the assertion,
  // which may leave the test early.
  BIO_free(bio);
  ASSERT_TRUE(cert);
  EXPECT_EQ(X509_check_ip_asc(cert, "127.0.0.1", 0), 1);
  EXPECT_EQ(X509_check_host(cert, "localhost", 0, 0, nullptr), 1);
  // X509_check_host returns 1 for a match, 0 for none and a negative number for an error, so the
  // test is for "not 1" rather than for false.
  EXPECT_NE(X509_check_host(cert, "example.com", 0, 0, nullptr), 1);
  X509_free(cert);

  // A server certificate that no longer matches its key is replaced under the same authority.
  fs::remove(first.server_key);
  auto third = ensure_local_certificates(dir.path());
  EXPECT_FALSE(third.created_authority);
  EXPECT_TRUE(third.created_server);
  EXPECT_EQ(slurp(third.ca_cert), ca_text);
}

// One exchange over TLS, verified against `ca` for 127.0.0.1, with the request as raw bytes.
http::response<http::string_body> exchange(unsigned short port, const fs::path& ca,
                                           const std::string& raw) {
  asio::io_context io;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.load_verify_file(ca.string());
  tls.set_verify_mode(asio::ssl::verify_peer);
  beast::ssl_stream<beast::tcp_stream> stream(io, tls);
  // Checks the address against the certificate's names on top of the chain check that verify_peer
  // brings; a chain to the right authority alone would not tie the certificate to this host.
  stream.set_verify_callback(asio::ssl::host_name_verification("127.0.0.1"));
  beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(10));
  beast::get_lowest_layer(stream).connect(
      asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  stream.handshake(asio::ssl::stream_base::client);
  // The request is written whole before anything is read. Failures in connecting, the handshake,
  // writing or reading throw, so a caller that gets a response knows TLS verification passed.
  asio::write(stream, asio::buffer(raw));
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  http::read(stream, buffer, parser);
  return parser.release();
}

// Builds an HTTP/1.1 request that asks for the connection to be closed after the reply, which fits
// the one request per connection made by exchange().
std::string request_text(const std::string& method, const std::string& target,
                         const std::vector<std::string>& headers = {},
                         const std::string& body = {}) {
  std::string out = method + " " + target + " HTTP/1.1\r\nConnection: close\r\n";
  bool has_host = false;
  for (const auto& h : headers) {
    out += h + "\r\n";
    // A Host header given by the caller replaces the default, since sending two would make the
    // request invalid. The prefix match is case-sensitive, so callers must spell it "Host:".
    has_host = has_host || h.rfind("Host:", 0) == 0;
  }
  if (!has_host) out += "Host: 127.0.0.1\r\n";
  // A POST states its length even when empty, giving "Content-Length: 0"; other methods do so just
  // when they have a body. Without a length the server could not tell where a body ends.
  if (!body.empty() || method == "POST")
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n" + body;
  return out;
}

// Fixture with a live server over the backend chosen by the test parameter. Tests reach the server
// by its port, but may also use store_ and accounts_ directly to prepare state.
class ServerTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The base set-up may skip or fail, leaving no store to build on. server_ then stays null,
    // which TearDown allows for.
    if (IsSkipped() || HasFatalFailure()) return;
    certs_ = ensure_local_certificates(dir_.path());
    accounts_ = std::make_unique<Accounts>(*store_, clock_);
    api_ = std::make_unique<Api>(*accounts_, ApiOptions{});
    // Port 0 lets the system choose a free port, so parallel runs do not collide; tests must ask
    // port() for the real one.
    server_ = std::make_unique<Server>(
        *api_, make_server_tls(certs_.server_cert.string(), certs_.server_key.string()),
        asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0),
        [this](const std::string& line) {
          // The callback runs on the server's side while the test thread may be reading log_, so
          // both take this mutex.
          std::lock_guard lock(log_mutex_);
          log_.push_back(line);
        });
    server_->start();
  }
  void TearDown() override {
    // The server must have finished before the members are destroyed: log_ and log_mutex_ are
    // declared after server_, so they are destroyed first, and a late log line would touch dead
    // objects.
    if (server_) {
      server_->stop(0);
      server_->wait();
    }
  }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(server_->port()); }
  // Returns a copy made under the lock, so a test can walk the lines while the server keeps
  // logging.
  std::vector<std::string> log() {
    std::lock_guard lock(log_mutex_);
    return log_;
  }

  TempDir dir_;
  LocalCertificates certs_;
  // Each of these three is built from the one before. Members are destroyed in reverse order, so
  // the server goes before the API, and the API before the accounts; keep the declaration order.
  std::unique_ptr<Accounts> accounts_;
  std::unique_ptr<Api> api_;
  std::unique_ptr<Server> server_;
  std::mutex log_mutex_;
  std::vector<std::string> log_;
};

// Walks the whole sign-in: start page, consent form, hand-off of the code for tokens, then a call
// with the access token. Each step feeds values from the previous reply into the next request.
TEST_P(ServerTest, SignInRoundTripOverVerifiedHttps) {
  std::string verifier = sha256_hex("wire verifier");
  // The start request carries just the hash. The verifier itself is first sent with the code,
  // proving that whoever redeems the code also began the sign-in.
  std::string challenge = sha256_hex(verifier);
  auto page = exchange(
      server_->port(), certs_.ca_cert,
      request_text(
          "GET", "/api/auth/google/start?next=%2F&desktop=1&callback=app&challenge=" + challenge));
  ASSERT_EQ(page.result(), http::status::ok);
  std::string cookie(page[http::field::set_cookie]);
  // Drops the cookie's attributes: "a=b; Path=/" becomes "a=b", the form a client sends back.
  cookie = cookie.substr(0, cookie.find(';'));
  // Reads a form value out of the HTML by its exact attribute order, so name="csrf" value="abc"
  // gives abc. A change to the page's markup that separates or reorders the two attributes breaks
  // this lookup.
  auto field = [&](const std::string& name) {
    std::string marker = "name=\"" + name + "\" value=\"";
    auto at = page.body().find(marker) + marker.size();
    return page.body().substr(at, page.body().find('"', at) - at);
  };
  std::string request_id = field("request"), csrf = field("csrf");
  std::string form = "request=" + request_id + "&csrf=" + csrf +
                     "&name=Wire&email=wire%40example.com&action=continue";
  // A browser names the port in Host, and the form's Origin must be that same origin.
  auto consent = exchange(
      server_->port(), certs_.ca_cert,
      request_text("POST", "/api/auth/google/consent",
                   {"Host: 127.0.0.1:" + std::to_string(server_->port()), "Origin: " + origin(),
                    "Cookie: " + cookie, "Content-Type: application/x-www-form-urlencoded"},
                   form));
  ASSERT_EQ(consent.result(), http::status::found) << consent.body();
  std::string link(consent[http::field::location]);
  // Skips the five characters of "code=" and takes the rest of the link, so the code has to be its
  // last parameter.
  std::string code = link.substr(link.find("code=") + 5);

  std::string body = json::serialize(json::object{{"code", code}, {"verifier", verifier}});
  auto session =
      exchange(server_->port(), certs_.ca_cert,
               request_text("POST", "/api/auth/handoff",
                            {"Content-Type: application/json", "Origin: app://localhost"}, body));
  ASSERT_EQ(session.result(), http::status::ok) << session.body();
  // The app's origin differs from the server's, so a web view would withhold the reply from the
  // app without this header.
  EXPECT_EQ(std::string(session[http::field::access_control_allow_origin]), "app://localhost");
  auto s = json::parse(session.body()).as_object();
  std::string access(s["accessToken"].as_string()), refresh(s["refreshToken"].as_string());

  auto me = exchange(server_->port(), certs_.ca_cert,
                     request_text("GET", "/api/me", {"Authorization: Bearer " + access}));
  ASSERT_EQ(me.result(), http::status::ok);
  EXPECT_EQ(json::parse(me.body()).at("user").at("email"), "wire@example.com");

  // The client library the service uses for providers verifies the same way.
  BeastFetcher fetcher(certs_.ca_cert.string());
  auto health = fetcher.fetch(origin() + "/api/health", {}, "");
  EXPECT_EQ(health.status, 200);

  // The access log has one JSON line a request, and no secret of any of them.
  auto lines = log();
  // Five requests were made by now: start, consent, hand-off, /api/me and the health fetch.
  ASSERT_GE(lines.size(), 5u);
  for (const auto& line : lines) {
    auto entry = json::parse(line).as_object();
    for (const char* key : {"time", "remote", "method", "path", "status", "us"})
      EXPECT_TRUE(entry.contains(key)) << key << " in " << line;
    // The challenge travelled in the query string of the first request, so finding it here would
    // mean that the logged path includes the query.
    for (const auto& secret : {code, verifier, challenge, access, refresh, request_id, csrf})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
}

TEST_P(ServerTest, RefusesClientsThatTrustAnotherAuthority) {
  TempDir other;
  // A second directory gets its own authority, unrelated to the one that signed the running
  // server's certificate.
  auto foreign = ensure_local_certificates(other.path());
  BeastFetcher fetcher(foreign.ca_cert.string());
  EXPECT_THROW(fetcher.fetch(origin() + "/api/health", {}, ""), std::exception);
  // And a name the certificate does not carry fails even with the right authority.
  EXPECT_THROW(
      {
        asio::io_context io;
        asio::ssl::context tls(asio::ssl::context::tls_client);
        tls.load_verify_file(certs_.ca_cert.string());
        tls.set_verify_mode(asio::ssl::verify_peer);
        beast::ssl_stream<beast::tcp_stream> stream(io, tls);
        stream.set_verify_callback(asio::ssl::host_name_verification("accounts.example"));
        beast::get_lowest_layer(stream).connect(
            asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_->port()));
        stream.handshake(asio::ssl::stream_base::client);
      },
      std::exception);
}

TEST_P(ServerTest, ProviderClientTalksToARealTlsEndpoint) {
  // The service itself stands in for a provider's token endpoint: a form post is not what its
  // hand-off takes, so the exchange must come back as a provider failure, over verified TLS.
  auto client = OAuthClient{"id", "secret", *provider_endpoints("google")};
  // Just the token endpoint is redirected to the local server; the remaining Google endpoints keep
  // their values.
  client.endpoints.token_url = origin() + "/api/auth/handoff";
  BeastFetcher fetcher(certs_.ca_cert.string());
  // Establishes the raw 415 first, so that the failure expected from the sign-in call below can be
  // traced to this reply and not to a connection error.
  auto reply = fetcher.fetch(client.endpoints.token_url, {{"Accept", "application/json"}}, "a=b");
  EXPECT_EQ(reply.status, 415);
  EXPECT_NE(reply.body.find("unsupported_media_type"), std::string::npos);
  auto outcome = complete_provider_sign_in("google", client, fetcher, "code", "https://r/cb", "v");
  ASSERT_TRUE(std::holds_alternative<ProviderFailure>(outcome));
  EXPECT_EQ(std::get<ProviderFailure>(outcome).error, "server_error");
  EXPECT_NE(std::get<ProviderFailure>(outcome).detail.find("415"), std::string::npos);
}

TEST_P(ServerTest, WireLimits) {
  // Chunk sizes are hexadecimal: 5000 means 20,480 bytes, matching the 0x5000 characters sent.
  // With no declared length, that limit can be noticed only while reading. The declared case sends
  // a single byte of its 100,000, so the refusal has to come without waiting for the rest.
  struct Case {
    const char* why;
    std::string raw;
    http::status expected;
  } cases[] = {
      {"header over the limit",
       request_text("GET", "/api/health", {"X-Padding: " + std::string(20'000, 'a')}),
       http::status::request_header_fields_too_large},
      {"declared body over the limit",
       "POST /api/auth/handoff HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
       "Content-Length: 100000\r\n\r\n{",
       http::status::payload_too_large},
      {"chunked body over the limit",
       "POST /api/auth/refresh HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
       "Transfer-Encoding: chunked\r\n\r\n5000\r\n" +
           std::string(0x5000, 'a') + "\r\n0\r\n\r\n",
       http::status::payload_too_large},
      {"not HTTP", "HELLO THERE\r\n\r\n", http::status::bad_request},
      {"bad header line", "GET /api/health HTTP/1.1\r\nHost x\r\n\r\n", http::status::bad_request},
  };
  for (const auto& c : cases) {
    // Malformed input must still get an HTTP reply; if the server merely dropped the connection,
    // exchange() would throw here.
    auto res = exchange(server_->port(), certs_.ca_cert, c.raw);
    EXPECT_EQ(res.result(), c.expected) << c.why;
  }
  // The server is still serving afterwards.
  auto ok = exchange(server_->port(), certs_.ca_cert, request_text("GET", "/api/health"));
  EXPECT_EQ(ok.result(), http::status::ok);
}

TEST_P(ServerTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  // Both requests go out in one write. The first has no Connection header, and HTTP/1.1 then keeps
  // the connection open; the second asks for the close.
  std::string two =
      "GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /api/nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  asio::io_context io;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.load_verify_file(certs_.ca_cert.string());
  tls.set_verify_mode(asio::ssl::verify_peer);
  beast::ssl_stream<beast::tcp_stream> stream(io, tls);
  beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(10));
  beast::get_lowest_layer(stream).connect(
      asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_->port()));
  stream.handshake(asio::ssl::stream_base::client);
  asio::write(stream, asio::buffer(two));
  // Both reads must share this buffer: the first may already pull in bytes of the second response,
  // and a fresh buffer would lose them.
  beast::flat_buffer buffer;
  http::response<http::string_body> first, second;
  http::read(stream, buffer, first);
  http::read(stream, buffer, second);
  EXPECT_EQ(first.result(), http::status::ok);
  // The unknown path gives the second reply a different status, which shows that the replies come
  // back in request order.
  EXPECT_EQ(second.result(), http::status::not_found);
}

TEST_P(ServerTest, Tls12OffersOnlyAuthenticatedEncryptionWithEphemeralKeys) {
  // Every suite this OpenSSL knows, offered alone over TLS 1.2.
  SSL_CTX* probe = SSL_CTX_new(TLS_client_method());
  ASSERT_TRUE(probe);
  // Security level 0 stops OpenSSL from filtering weak suites out of the list, and COMPLEMENTOFALL
  // adds those that ALL leaves out, such as the ones without encryption.
  SSL_CTX_set_cipher_list(probe, "ALL:COMPLEMENTOFALL:@SECLEVEL=0");
  SSL* ssl = SSL_new(probe);
  std::vector<std::string> names;
  auto* list = SSL_get1_supported_ciphers(ssl);
  for (int i = 0; list && i < sk_SSL_CIPHER_num(list); ++i) {
    const SSL_CIPHER* c = sk_SSL_CIPHER_value(list, i);
    names.emplace_back(SSL_CIPHER_get_name(c));  // TLS 1.3 names are refused by the probe
  }
  // The caller owns the list but not its entries, so only the stack is freed; the names were
  // copied into strings above.
  sk_SSL_CIPHER_free(list);
  SSL_free(ssl);
  SSL_CTX_free(probe);
  // Guards the loop at the end, which would pass without checking anything if the list were empty.
  ASSERT_GT(names.size(), 10u);

  // Returns the suite negotiated when this one alone is offered, or null when it is refused. A
  // failed connection also gives null, so a null by itself does not prove a refusal by the server.
  auto accepted = [&](const std::string& name) -> const SSL_CIPHER* {
    asio::io_context io;
    asio::ssl::context tls(asio::ssl::context::tls_client);
    // TLS 1.3 has to be ruled out, because its suites are configured separately and would be
    // negotiated whatever this cipher list says.
    SSL_CTX_set_max_proto_version(tls.native_handle(), TLS1_2_VERSION);
    if (SSL_CTX_set_cipher_list(tls.native_handle(), (name + ":@SECLEVEL=0").c_str()) != 1)
      return nullptr;
    // Only the choice of cipher matters here, so the certificate is not checked.
    tls.set_verify_mode(asio::ssl::verify_none);
    beast::ssl_stream<beast::tcp_stream> stream(io, tls);
    beast::error_code ec;
    beast::get_lowest_layer(stream).socket().connect(
        asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_->port()), ec);
    if (ec) return nullptr;
    stream.handshake(asio::ssl::stream_base::client, ec);
    if (ec) return nullptr;
    // The pointer refers to OpenSSL's own cipher table, so it stays valid after the stream is
    // destroyed.
    return SSL_get_current_cipher(stream.native_handle());
  };
  EXPECT_FALSE(accepted("ECDHE-ECDSA-AES128-SHA")) << "CBC with SHA-1";
  // Proves that the probe can succeed; otherwise a server refusing everything would pass the loop
  // below.
  EXPECT_TRUE(accepted("ECDHE-ECDSA-AES128-GCM-SHA256"));
  for (const auto& name : names) {
    if (const SSL_CIPHER* c = accepted(name)) {
      EXPECT_TRUE(SSL_CIPHER_is_aead(c)) << name;
      // Being AEAD is not enough: AES128-GCM-SHA256 passes the check above, yet uses RSA key
      // exchange, which has no ephemeral key, and would fail here.
      EXPECT_EQ(SSL_CIPHER_get_kx_nid(c), NID_kx_ecdhe) << name;
    }
  }
}

TEST_P(ServerTest, SlowHandshakesAndTricklingHeadersAreClosed) {
  // Before these deadlines a connection without a handshake held on for 10 s and a trickled
  // header for 60 s; the limits are well above the deadlines and below those times.
  Tcp silent("127.0.0.1", server_->port());
  ASSERT_TRUE(silent.connected());
  auto opened = std::chrono::steady_clock::now();
  EXPECT_TRUE(silent.closed_within(9s)) << "no handshake";
  EXPECT_LT(std::chrono::steady_clock::now() - opened, 9s);

  asio::io_context io;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.load_verify_file(certs_.ca_cert.string());
  tls.set_verify_mode(asio::ssl::verify_peer);
  beast::ssl_stream<beast::tcp_stream> stream(io, tls);
  beast::get_lowest_layer(stream).connect(
      asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_->port()));
  stream.handshake(asio::ssl::stream_base::client);
  // The header is 258 bytes long. At one byte every 200 ms it would take over 51 seconds, so it
  // cannot be completed within the 40-second loop.
  std::string head =
      "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + std::string(200, 'a') +
      "\r\n\r\n";
  auto started = std::chrono::steady_clock::now();
  beast::error_code ec;
  std::size_t sent = 0;
  for (; sent < head.size() && std::chrono::steady_clock::now() - started < 40s; ++sent) {
    asio::write(stream, asio::buffer(head.data() + sent, 1), ec);
    if (ec) break;
    std::this_thread::sleep_for(200ms);
  }
  if (!ec) {
    // The last writes may have gone out before the close was seen; a read tells for certain.
    char c;
    stream.read_some(asio::buffer(&c, 1), ec);
  }
  EXPECT_TRUE(ec) << "the trickled header was cut off";
  EXPECT_LT(sent, head.size());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

// Project saves get a larger body limit than the sign-in calls, and a refusal names it.
TEST_P(ServerTest, ProjectSavesFitTheirLargerBodyLimit) {
  User user = store_->upsert_user("local", "big@example.com", "Big", "big@example.com", 1);
  std::string verifier = sha256_hex("wire projects");
  // Makes a session without HTTP: the hand-off is issued against the verifier's hash and redeemed
  // with the verifier. The server accepts its token because it works on the same accounts_ object.
  auto session =
      accounts_->exchange(accounts_->issue_handoff(sha256_hex(verifier), user), verifier);
  ASSERT_TRUE(session);
  auto put = [&](const std::string& target, const std::string& body) {
    return exchange(server_->port(), certs_.ca_cert,
                    request_text("PUT", target,
                                 {"Authorization: Bearer " + session->access_token,
                                  "Content-Type: application/json", "If-Match: 0"},
                                 body));
  };
  // The largest snapshot the application sends, with room to spare.
  std::string document = "{\"pad\":\"" + std::string(1'999'000, 'a') + "\"}";
  // The complete body is 1,999,036 bytes: 1,999,000 of padding, 10 for the rest of the document
  // and 26 for the wrapper around it.
  auto saved = put("/api/projects/big", "{\"name\":\"Big\",\"document\":" + document + "}");
  ASSERT_EQ(saved.result(), http::status::ok) << saved.body();

  // Refused on the declared length, before the body is read.
  auto declared = [&](const std::string& head, std::size_t length) {
    return exchange(server_->port(), certs_.ca_cert,
                    head + "Host: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(length) + "\r\n\r\n{");
  };
  // One byte over the limit is the smallest length that must be refused. Just "{" follows the
  // headers, so a server waiting for the full body would not answer.
  auto refused =
      declared("PUT /api/projects/bigger HTTP/1.1\r\nIf-Match: 0\r\nAuthorization: Bearer " +
                   session->access_token + "\r\n",
               kMaxProjectBody + 1);
  ASSERT_EQ(refused.result(), http::status::payload_too_large);
  EXPECT_EQ(json::parse(refused.body()).at("limit").as_int64(),
            static_cast<std::int64_t>(kMaxProjectBody));
  // The sign-in calls keep their small limit.
  auto small = declared("POST /api/auth/refresh HTTP/1.1\r\n", kMaxJsonBody + 1);
  ASSERT_EQ(small.result(), http::status::payload_too_large);
  EXPECT_EQ(json::parse(small.body()).at("limit").as_int64(),
            static_cast<std::int64_t>(kMaxJsonBody));
}

// Runs each ServerTest case once on SQLite and once on PostgreSQL; the certificate test is a plain
// TEST and runs once.
INSTANTIATE_TEST_SUITE_P(Backends, ServerTest,
                         ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);

}  // namespace
}  // namespace qm::account::testing
