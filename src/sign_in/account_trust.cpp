/*
 * Obtains the account service's TLS certificate and passes it on once it has been verified against
 * one given authority. parse_service_origin supplies the host and port to connect to, and
 * default_account_ca_path says where the authority's file is expected. fetch_verified_certificate
 * makes a single connection and returns either the PEM text or an error text. CertificateWatch
 * repeats that on its own thread and calls back for the first certificate and for each one that
 * differs from the last.
 */
#include "sign_in/account_trust.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/url/parse.hpp>
#include <cctype>
#include <filesystem>
#include <memory>

namespace qm::sign_in {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;

// Accepts an https origin and nothing more: user info, a query, a fragment or a path other than
// "/" gives nullopt. Scheme and host are lowered, so spellings that differ in case give the same
// origin. Without a port the origin text carries none, while the port field gets 443 for the
// connection.
std::optional<ServiceOrigin> parse_service_origin(std::string_view text) {
  auto parsed = boost::urls::parse_absolute_uri(text);
  if (!parsed) return std::nullopt;
  const auto& url = *parsed;
  std::string scheme(url.scheme());
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "https" || !url.has_authority() || url.has_userinfo() || url.has_query() ||
      url.has_fragment())
    return std::nullopt;
  if (!url.encoded_path().empty() && url.encoded_path() != "/") return std::nullopt;
  std::string host(url.encoded_host());
  // A percent sign would mean an encoded host, which is refused rather than decoded.
  if (host.empty() || host.find('%') != std::string::npos) return std::nullopt;
  for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string port = url.has_port() ? std::string(url.port()) : std::string();
  // Refuses a colon with no digits after it and port 0. Boost.URL also reports 0 for a number too
  // large for a port, so 70000 fails here as well.
  if (url.has_port() && (port.empty() || url.port_number() == 0)) return std::nullopt;
  ServiceOrigin out;
  out.origin = "https://" + host + (port.empty() ? "" : ":" + port);
  // The brackets around an IPv6 literal belong to the URL form; the resolver and the certificate
  // check need the bare literal.
  out.host = host.size() > 1 && host.front() == '[' ? host.substr(1, host.size() - 2) : host;
  out.port = port.empty() ? "443" : port;
  return out;
}

// A relative XDG_DATA_HOME is ignored, as the XDG rules ask, and HOME is tried instead. Whether
// the file exists is not looked at.
std::optional<std::string> default_account_ca_path(
    const std::function<std::optional<std::string>(std::string_view)>& env) {
  std::filesystem::path base;
  if (auto xdg = env("XDG_DATA_HOME");
      xdg && !xdg->empty() && std::filesystem::path(*xdg).is_absolute()) {
    base = *xdg;
  } else if (auto home = env("HOME"); home && !home->empty()) {
    base = std::filesystem::path(*home) / ".local/share";
  } else {
    return std::nullopt;
  }
  return (base / "quillmote-account/tls/ca.pem").string();
}

// Runs the connection on an io_context of its own in the calling thread, so the call blocks until
// the handlers are done. Exceptions, such as an unreadable authority file, also end up in `error`.
PresentedCertificate fetch_verified_certificate(const ServiceOrigin& origin,
                                                const std::string& ca_pem_path,
                                                std::chrono::milliseconds limit) {
  PresentedCertificate out;
  try {
    ssl::context context(ssl::context::tls_client);
    // Only this authority: the system's store is deliberately not loaded.
    context.load_verify_file(ca_pem_path);
    context.set_verify_mode(ssl::verify_peer);

    asio::io_context io;
    asio::ip::tcp::resolver resolver(io);
    ssl::stream<asio::ip::tcp::socket> stream(io, context);

    boost::system::error_code address_error;
    asio::ip::make_address(origin.host, address_error);
    // The chain check alone would accept any server certificate from this authority, so the
    // expected host is set before the handshake. A literal address is matched against the
    // certificate's IP entries and sends no server name, because that TLS extension takes DNS
    // names only.
    X509_VERIFY_PARAM* param = SSL_get0_param(stream.native_handle());
    if (!address_error) {
      X509_VERIFY_PARAM_set1_ip_asc(param, origin.host.c_str());
    } else {
      X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      X509_VERIFY_PARAM_set1_host(param, origin.host.c_str(), 0);
      SSL_set_tlsext_host_name(stream.native_handle(), origin.host.c_str());
    }

    asio::steady_timer deadline(io, limit);
    bool expired = false;
    deadline.async_wait([&](boost::system::error_code ec) {
      // An error means the timer was cancelled because the connection finished first. On expiry,
      // closing the socket and cancelling the resolver make the pending step end with an error.
      if (ec) return;
      expired = true;
      boost::system::error_code ignored;
      stream.lowest_layer().close(ignored);
      resolver.cancel();
    });

    // Each way the chain below can end cancels the deadline; otherwise io.run() would keep waiting
    // for the timer after the work is done.
    boost::system::error_code failure;
    resolver.async_resolve(
        origin.host, origin.port, [&](boost::system::error_code ec, auto endpoints) {
          if (ec) {
            failure = ec;
            deadline.cancel();
            return;
          }
          asio::async_connect(
              stream.lowest_layer(), endpoints, [&](boost::system::error_code ec, auto) {
                if (ec) {
                  failure = ec;
                  deadline.cancel();
                  return;
                }
                stream.async_handshake(ssl::stream_base::client, [&](boost::system::error_code ec) {
                  failure = ec;
                  deadline.cancel();
                });
              });
        });
    io.run();

    // Tested before `failure`, because the forced close also leaves an error there that would hide
    // the real cause.
    if (expired) {
      out.error = "the account service did not answer in time";
      return out;
    }
    if (failure) {
      // A rejected certificate has a more exact reason here than the handshake's general error.
      // The value is still X509_V_OK when resolving or connecting failed, and the socket error is
      // used then.
      const long verify = SSL_get_verify_result(stream.native_handle());
      out.error = verify != X509_V_OK ? X509_verify_cert_error_string(verify) : failure.message();
      return out;
    }
    // This call returns a reference of our own, which X509_free below releases.
    X509* leaf = SSL_get1_peer_certificate(stream.native_handle());
    if (!leaf) {
      out.error = "the account service presented no certificate";
      return out;
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_X509(bio.get(), leaf);
    X509_free(leaf);
    char* data = nullptr;
    // `data` points into the BIO's memory, so the text is copied before `bio` goes.
    const long size = BIO_get_mem_data(bio.get(), &data);
    out.pem.assign(data, static_cast<std::size_t>(size));
    boost::system::error_code ignored;
    stream.lowest_layer().close(ignored);
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  return out;
}

// The thread starts inside the initialiser list, so the members run() uses must be declared before
// thread_ to be ready in time.
CertificateWatch::CertificateWatch(ServiceOrigin origin, std::string ca_pem_path, Verified verified,
                                   std::chrono::milliseconds retry,
                                   std::chrono::milliseconds recheck)
    : origin_(std::move(origin)),
      ca_pem_path_(std::move(ca_pem_path)),
      verified_(std::move(verified)),
      retry_(retry),
      recheck_(recheck),
      thread_([this] { run(); }) {}

// The flag is set under the mutex so that the thread cannot miss it between testing and sleeping.
// The join waits for a fetch in progress, and the callback must not destroy the watch, since it
// runs on that same thread.
CertificateWatch::~CertificateWatch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CertificateWatch::run() {
  std::string last;
  // Quick retries while the service may still be starting beside the application, then
  // slower ones: without a service (or its authority) there is nothing to wait for.
  auto retry = retry_;
  for (;;) {
    auto presented = fetch_verified_certificate(origin_, ca_pem_path_, std::chrono::seconds(5));
    // A failed fetch leaves `pem` empty and `last` as it was, so an outage neither withdraws the
    // known certificate nor reports it again afterwards.
    if (!presented.pem.empty() && presented.pem != last) {
      last = presented.pem;
      verified_(last);
    }
    auto pause = last.empty() ? retry : recheck_;
    // The pause doubles up to 30 seconds, or stays at retry_ if that is longer: from 1 second it
    // goes 1, 2, 4, 8, 16, 30, 30. Once a certificate has been seen, recheck_ applies even after
    // failures.
    if (last.empty())
      retry = std::min<std::chrono::milliseconds>(
          retry * 2, std::max(retry_, std::chrono::milliseconds(30000)));
    std::unique_lock lock(mutex_);
    // The flag is tested before sleeping, so a stop requested during the fetch ends the loop at
    // once.
    if (wake_.wait_for(lock, pause, [this] { return stopping_; })) return;
  }
}

}  // namespace qm::sign_in
