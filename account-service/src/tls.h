#pragma once
// Certificates: the local mode's own authority and loopback certificate, and the server's TLS
// context from certificate and key files.
#include <boost/asio/ssl/context.hpp>
#include <filesystem>
#include <string>

namespace qm::account {

struct LocalCertificates {
  std::filesystem::path ca_cert;      // DIR/tls/ca.pem: what the desktop application trusts
  std::filesystem::path server_cert;  // chain: server certificate, then the authority
  std::filesystem::path server_key;
  bool created_authority = false;
  bool created_server = false;
};

// Creates, once, a certificate authority in DIR/tls and a certificate for 127.0.0.1 and
// localhost signed by it; a server certificate close to its end is renewed under the same
// authority. Key files are readable by the owner only.
LocalCertificates ensure_local_certificates(const std::filesystem::path& data_dir);

boost::asio::ssl::context make_server_tls(const std::string& cert_chain_file,
                                          const std::string& key_file);

}  // namespace qm::account
