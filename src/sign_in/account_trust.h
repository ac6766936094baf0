// Where the page talks to the account service, and which certificate the web view may accept
// from it.
//
// The local service runs with a certificate from its own authority, which no system store
// knows. The web view is told to accept exactly the certificate the service presents at the
// configured origin, and only after that certificate has been verified here against that one
// authority for that host; everything else keeps the web view's normal verification.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace qm::sign_in {

// Overrides the compiled account-service origin (local development and the desktop tests,
// which run a service on a free port).
inline constexpr std::string_view kAccountOriginVariable = "QUILLMOTE_DESKTOP_ACCOUNT_ORIGIN";
// The certificate authority (PEM) that signs the account service's certificate.
inline constexpr std::string_view kAccountCaVariable = "QUILLMOTE_DESKTOP_ACCOUNT_CA";

struct ServiceOrigin {
  std::string origin;  // "https://host[:port]", no path
  std::string host;    // without brackets for IPv6
  std::string port;    // always present ("443" when the origin has none)
};

// An HTTPS origin without credentials, path (other than "/"), query or fragment; nullopt
// otherwise. A trailing slash is dropped.
std::optional<ServiceOrigin> parse_service_origin(std::string_view text);

// The authority file `./dev run` gives the local service: <data home>/quillmote-account/tls/ca.pem,
// with the data home from XDG_DATA_HOME (absolute only) or HOME/.local/share.
std::optional<std::string> default_account_ca_path(
    const std::function<std::optional<std::string>(std::string_view)>& env);

struct PresentedCertificate {
  std::string pem;    // the leaf certificate the service presented, when it verified
  std::string error;  // why not, otherwise
};

// Connects to the origin, completes a TLS handshake that verifies the chain against the
// authority in `ca_pem_path` alone and the certificate's name or address against the host,
// and returns the presented certificate. Bounded by `limit`.
PresentedCertificate fetch_verified_certificate(const ServiceOrigin& origin,
                                                const std::string& ca_pem_path,
                                                std::chrono::milliseconds limit);

// Keeps the web view's exception for the service current: checks the service's certificate on
// a thread of its own (the service may start after the application), first after `retry` and
// then at doubling intervals (at most 30 s) until one verifies, every `recheck` after that, and
// reports each newly verified certificate.
class CertificateWatch {
 public:
  using Verified = std::function<void(const std::string& pem)>;

  CertificateWatch(ServiceOrigin origin, std::string ca_pem_path, Verified verified,
                   std::chrono::milliseconds retry = std::chrono::seconds(1),
                   std::chrono::milliseconds recheck = std::chrono::seconds(60));
  ~CertificateWatch();
  CertificateWatch(const CertificateWatch&) = delete;
  CertificateWatch& operator=(const CertificateWatch&) = delete;

 private:
  void run();

  const ServiceOrigin origin_;
  const std::string ca_pem_path_;
  const Verified verified_;
  const std::chrono::milliseconds retry_, recheck_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qm::sign_in
