// The account-service origin setting and the certificate check that decides what the web view
// may accept from the service.
#include "sign_in/account_trust.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qm::sign_in {
namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using namespace std::chrono_literals;

// Accepted rows also pin the normal form: scheme and host come out in lower case, a missing port
// reads as 443 without being added to the origin, and an IPv6 host loses its brackets while the
// origin keeps them. Port 0 and an empty port after the colon are refused.
TEST(ServiceOrigin, AcceptsHttpsOriginsOnly) {
  struct Case {
    const char* text;
    const char* origin;  // nullptr: refused
    const char* host;
    const char* port;
  } cases[] = {
      {"https://127.0.0.1:8787", "https://127.0.0.1:8787", "127.0.0.1", "8787"},
      {"https://127.0.0.1:8787/", "https://127.0.0.1:8787", "127.0.0.1", "8787"},
      {"HTTPS://Accounts.Example.COM", "https://accounts.example.com", "accounts.example.com",
       "443"},
      {"https://[::1]:9000", "https://[::1]:9000", "::1", "9000"},
      {"http://127.0.0.1:8787", nullptr, nullptr, nullptr},
      {"https://user@127.0.0.1:8787", nullptr, nullptr, nullptr},
      {"https://127.0.0.1:8787/api", nullptr, nullptr, nullptr},
      {"https://127.0.0.1:8787?x=1", nullptr, nullptr, nullptr},
      {"https://127.0.0.1:8787#x", nullptr, nullptr, nullptr},
      {"https://127.0.0.1:0", nullptr, nullptr, nullptr},
      {"https://127.0.0.1:", nullptr, nullptr, nullptr},
      {"https://", nullptr, nullptr, nullptr},
      {"127.0.0.1:8787", nullptr, nullptr, nullptr},
      {"", nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto parsed = parse_service_origin(c.text);
    // Refused rows hold null in the other columns too, so they must not reach the comparisons
    // below.
    if (!c.origin) {
      EXPECT_FALSE(parsed.has_value()) << c.text;
      continue;
    }
    // ASSERT rather than EXPECT, because the next lines dereference the optional.
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed->origin, c.origin);
    EXPECT_EQ(parsed->host, c.host);
    EXPECT_EQ(parsed->port, c.port);
  }
}

// The cases run from HOME alone, through an absolute XDG_DATA_HOME that wins over it and a
// relative one that is passed over for HOME, to neither being set, which gives no path.
TEST(ServiceOrigin, DefaultAuthorityFileFollowsTheDataHome) {
  auto env_of = [](std::map<std::string, std::string> values) {
    // The map is captured by value because the returned function outlives the parameter it came
    // from.
    return [values](std::string_view name) -> std::optional<std::string> {
      auto it = values.find(std::string(name));
      if (it == values.end()) return std::nullopt;
      return it->second;
    };
  };
  EXPECT_EQ(default_account_ca_path(env_of({{"HOME", "/home/u"}})),
            "/home/u/.local/share/quillmote-account/tls/ca.pem");
  EXPECT_EQ(default_account_ca_path(env_of({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data"}})),
            "/data/quillmote-account/tls/ca.pem");
  EXPECT_EQ(default_account_ca_path(env_of({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "relative"}})),
            "/home/u/.local/share/quillmote-account/tls/ca.pem");
  EXPECT_EQ(default_account_ca_path(env_of({})), std::nullopt);
}

// --- a small authority and a TLS server on loopback ---------------------------------------

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

Key new_key() { return Key(EVP_EC_gen("P-256"), &EVP_PKEY_free); }

Cert new_cert(EVP_PKEY* key, const char* name, EVP_PKEY* issuer_key, X509* issuer, const char* san,
              bool ca) {
  Cert cert(X509_new(), &X509_free);
  // The encoded version counts from zero, so 2 means X.509 v3, which the extensions below require.
  X509_set_version(cert.get(), 2);
  // Shared by all calls in the process, so two certificates from one authority do not get the same
  // serial.
  static long serial = 1;
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  // Valid from a minute ago until an hour from now, so a small clock step does not make it not yet
  // valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* subject = X509_get_subject_name(cert.get());
  // The first -1 takes the length from the terminating null; the second appends the entry at the
  // end.
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : subject);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
  auto add = [&](int nid, const char* value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert.get(), ext, -1);
    // X509_add_ext stores a copy, so the extension made here still has to be freed.
    X509_EXTENSION_free(ext);
  };
  add(NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  if (ca) add(NID_key_usage, "critical,keyCertSign,cRLSign");
  if (san) add(NID_subject_alt_name, san);
  // Signing comes last because the signature covers the names, dates, key and extensions set
  // above.
  X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256());
  return cert;
}

std::string pem_of(X509* cert) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  // The data pointer refers to memory owned by the BIO, so the text is copied before the BIO is
  // freed on return.
  return std::string(data, static_cast<std::size_t>(size));
}

std::string pem_of(EVP_PKEY* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  // A null cipher writes the key unencrypted, so the server context can load it without a
  // password.
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// Gives each test two unrelated authorities and a one-connection TLS server. Only the first
// authority's file is passed to the code under test; the second signs certificates that must be
// refused.
class TrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory.
    dir = std::filesystem::temp_directory_path() / ("qm-trust-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ca_key = new_key();
    ca = new_cert(ca_key.get(), "Local CA", nullptr, nullptr, nullptr, true);
    other_key = new_key();
    other_ca = new_cert(other_key.get(), "Other CA", nullptr, nullptr, nullptr, true);
    write("ca.pem", pem_of(ca.get()));
    write("other.pem", pem_of(other_ca.get()));
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  void write(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // test reads the file.
    std::ofstream(dir / name) << text;
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }

  // Serves one TLS handshake with the given leaf on a free loopback port; returns the port.
  std::string serve(X509* leaf, EVP_PKEY* key) {
    server_context = std::make_unique<ssl::context>(ssl::context::tls_server);
    const std::string cert_pem = pem_of(leaf), key_pem = pem_of(key);
    server_context->use_certificate(asio::buffer(cert_pem), ssl::context::pem);
    server_context->use_private_key(asio::buffer(key_pem), ssl::context::pem);
    // Port 0 lets the system choose a free port. The acceptor is already listening when the
    // constructor returns, so a client may connect before the thread below reaches accept.
    acceptor = std::make_unique<asio::ip::tcp::acceptor>(
        io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const auto port = std::to_string(acceptor->local_endpoint().port());
    server = std::thread([this] {
      // Errors go into a code because a client that refuses the certificate can make the handshake
      // fail, and an exception leaving the thread would terminate the process.
      boost::system::error_code ec;
      ssl::stream<asio::ip::tcp::socket> stream(io, *server_context);
      acceptor->accept(stream.lowest_layer(), ec);
      if (!ec) stream.handshake(ssl::stream_base::server, ec);
    });
    return port;
  }
  // A test that started the server calls this before it ends, since destroying a joinable
  // std::thread terminates the process.
  void join() {
    if (server.joinable()) server.join();
  }

  std::filesystem::path dir;
  // A unique_ptr with a function pointer as deleter has no default constructor, so these start as
  // null with their deleter and SetUp fills them.
  Key ca_key{nullptr, &EVP_PKEY_free}, other_key{nullptr, &EVP_PKEY_free};
  Cert ca{nullptr, &X509_free}, other_ca{nullptr, &X509_free};
  // Declared before the acceptor that uses it, so it is destroyed after it. The server makes only
  // blocking calls, so nothing has to run this context.
  asio::io_context io;
  std::unique_ptr<ssl::context> server_context;
  std::unique_ptr<asio::ip::tcp::acceptor> acceptor;
  std::thread server;
};

TEST_F(TrustTest, AcceptsTheCertificateThatChainsToTheAuthorityForThatAddress) {
  auto key = new_key();
  auto leaf =
      new_cert(key.get(), "127.0.0.1", ca_key.get(), ca.get(), "IP:127.0.0.1,DNS:localhost", false);
  const auto port = serve(leaf.get(), key.get());
  auto origin = parse_service_origin("https://127.0.0.1:" + port);
  auto presented = fetch_verified_certificate(*origin, path("ca.pem"), 5000ms);
  join();
  EXPECT_EQ(presented.error, "");
  // Comparing the whole PEM text shows that the leaf itself is returned, not the authority's
  // certificate.
  EXPECT_EQ(presented.pem, pem_of(leaf.get()));
}

// The address matches and only the signer differs, so the refusal must come from the chain check.
TEST_F(TrustTest, RefusesACertificateFromAnotherAuthority) {
  auto key = new_key();
  auto leaf =
      new_cert(key.get(), "127.0.0.1", other_key.get(), other_ca.get(), "IP:127.0.0.1", false);
  const auto port = serve(leaf.get(), key.get());
  auto presented = fetch_verified_certificate(*parse_service_origin("https://127.0.0.1:" + port),
                                              path("ca.pem"), 5000ms);
  join();
  EXPECT_EQ(presented.pem, "");
  EXPECT_NE(presented.error, "");
}

TEST_F(TrustTest, RefusesACertificateForAnotherAddress) {
  auto key = new_key();
  auto leaf =
      new_cert(key.get(), "10.0.0.1", ca_key.get(), ca.get(), "IP:10.0.0.1,DNS:example.com", false);
  const auto port = serve(leaf.get(), key.get());
  auto presented = fetch_verified_certificate(*parse_service_origin("https://127.0.0.1:" + port),
                                              path("ca.pem"), 5000ms);
  join();
  EXPECT_EQ(presented.pem, "");
  EXPECT_NE(presented.error, "");
}

TEST_F(TrustTest, RefusesTheAuthorityItselfAndMissingFiles) {
  // A self-signed certificate that is not the authority's leaf: the authority's own key.
  auto self = new_cert(ca_key.get(), "127.0.0.1", nullptr, nullptr, "IP:127.0.0.1", false);
  const auto port = serve(self.get(), ca_key.get());
  auto presented = fetch_verified_certificate(*parse_service_origin("https://127.0.0.1:" + port),
                                              path("ca.pem"), 5000ms);
  join();
  EXPECT_EQ(presented.pem, "");

  // No server is started for this call; an authority file that cannot be read has to end in an
  // error, not an exception.
  auto missing = fetch_verified_certificate(*parse_service_origin("https://127.0.0.1:1"),
                                            path("absent.pem"), 1000ms);
  EXPECT_EQ(missing.pem, "");
  EXPECT_NE(missing.error, "");
}

TEST_F(TrustTest, NobodyListeningIsAnErrorNotAHang) {
  // Binding to port 0 and closing again yields a port number that was free a moment ago, so the
  // connection should find no listener.
  asio::ip::tcp::acceptor probe(io,
                                asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto port = std::to_string(probe.local_endpoint().port());
  probe.close();
  auto presented = fetch_verified_certificate(*parse_service_origin("https://127.0.0.1:" + port),
                                              path("ca.pem"), 2000ms);
  EXPECT_EQ(presented.pem, "");
  EXPECT_NE(presented.error, "");
}

TEST_F(TrustTest, TheWatchReportsTheCertificateOnceTheServiceAnswers) {
  auto key = new_key();
  auto leaf = new_cert(key.get(), "127.0.0.1", ca_key.get(), ca.get(), "IP:127.0.0.1", false);
  // Nobody listens at first; the watch keeps trying until the service is up.
  asio::ip::tcp::acceptor probe(io,
                                asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  // Kept as a number because the real server must later bind the very port the watch is already
  // trying.
  const auto port = probe.local_endpoint().port();
  probe.close();
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> reported;
  {
    CertificateWatch watch(
        *parse_service_origin("https://127.0.0.1:" + std::to_string(port)), path("ca.pem"),
        [&](const std::string& pem) {
          // The callback runs on the watch's own thread, so the vector is shared with the test
          // thread and needs the lock.
          std::lock_guard lock(mutex);
          reported.push_back(pem);
          changed.notify_all();
        },
        50ms, 10s);
    // Three times the 50 ms retry interval, to give the watch time to fail before the server
    // appears.
    std::this_thread::sleep_for(150ms);
    server_context = std::make_unique<ssl::context>(ssl::context::tls_server);
    const std::string cert_pem = pem_of(leaf.get()), key_pem = pem_of(key.get());
    server_context->use_certificate(asio::buffer(cert_pem), ssl::context::pem);
    server_context->use_private_key(asio::buffer(key_pem), ssl::context::pem);
    acceptor = std::make_unique<asio::ip::tcp::acceptor>(
        io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    server = std::thread([this] {
      boost::system::error_code ec;
      ssl::stream<asio::ip::tcp::socket> stream(io, *server_context);
      acceptor->accept(stream.lowest_layer(), ec);
      if (!ec) stream.handshake(ssl::stream_base::server, ec);
    });
    // Declared after the watch, so it is released before the watch is destroyed; held any longer,
    // it could block a callback that the watch's thread is still running.
    std::unique_lock lock(mutex);
    // The predicate also covers a report that arrived before the wait began, and the five seconds
    // keep a missing report from hanging the test.
    changed.wait_for(lock, 5s, [&] { return !reported.empty(); });
  }  // the watch stops without waiting for its ten-second recheck
  join();
  // One report is expected: the server takes a single connection and the next check would be ten
  // seconds away. ASSERT also keeps front() from being called on an empty vector.
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported.front(), pem_of(leaf.get()));
}

}  // namespace
}  // namespace qm::sign_in
