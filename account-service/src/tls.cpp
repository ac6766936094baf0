/*
 * Creates and renews the local mode's own certificate authority and loopback server certificate,
 * and builds the server's TLS context from PEM files. ensure_local_certificates reads what is on
 * disk, tests it with usable and a key match, and replaces only what fails, authority first
 * because the server certificate is signed by it. A new certificate goes through new_cert, then
 * the issuer name, then add_ext, and is signed last, before write_file puts it in place. OpenSSL
 * objects are held in owning pointers, and failed steps that go through fail become
 * std::runtime_error.
 */
#include "tls.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

namespace qm::account {
namespace fs = std::filesystem;

namespace {

// One deleter for the three OpenSSL types: overload resolution picks the matching free function,
// and unique_ptr skips the call for a null pointer.
struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;
using Bio = std::unique_ptr<BIO, Free>;

constexpr long kDay = 24 * 60 * 60;

// Takes the oldest entry from this thread's OpenSSL error queue and appends its text to the
// message. With an empty queue, the message is thrown as it was given.
[[noreturn]] void fail(const std::string& what) {
  unsigned long e = ERR_get_error();
  char buf[256] = "";
  if (e) ERR_error_string_n(e, buf, sizeof buf);
  throw std::runtime_error(what + (e ? std::string(": ") + buf : ""));
}

Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  if (!key) fail("cannot generate a key");
  return key;
}

// Builds the extension from OpenSSL's configuration syntax, where a leading "critical," sets the
// critical flag. The context supplies both certificates: "hash" needs the subject's public key and
// "keyid" reads the issuer's subject key identifier, so both must be set before the call.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) fail("cannot build a certificate extension");
  // X509_add_ext stores a copy at the end of the list (-1), so the extension built here is still
  // ours to free.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Returns an unsigned certificate without an issuer name; the caller must set the issuer, add the
// extensions and sign, in that order.
Cert new_cert(EVP_PKEY* key, const char* common_name, long days) {
  Cert cert(X509_new());
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the number positive within its 16 bytes: a first byte of 0xff
  // becomes 0x7f, and DER needs no extra zero byte in front.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Validity starts a day in the past, so a client whose clock runs a few hours behind still
  // accepts a new certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kDay);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * kDay);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("QuillMote local account"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  return cert;
}

// Written beside the target and renamed over it, so a crash leaves the old file or the new one.
void write_file(const fs::path& path, const std::string& text, mode_t mode) {
  fs::path tmp = path;
  tmp += ".tmp";
  // The mode given to open counts only when the file is created, and the umask can narrow it. The
  // fchmod that follows sets it exactly, also on a leftover temporary file, before any text is
  // written.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error("cannot write " + tmp.string());
  ::fchmod(fd, mode);
  std::size_t done = 0;
  while (done < text.size()) {
    // A write may take only part of the text, so the loop continues from the bytes already done.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + tmp.string());
    }
    done += static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  fs::rename(tmp, path);
}

// No cipher is passed, so the PEM text is unencrypted; the 0600 mode given to write_file is what
// limits who can read it.
std::string pem_key(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr))
    fail("cannot encode a key");
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  // The data pointer refers to the BIO's own buffer, so the text is copied out before the BIO is
  // freed on return.
  return std::string(data, n);
}

std::string pem_cert(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!PEM_write_bio_X509(bio.get(), cert)) fail("cannot encode a certificate");
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, n);
}

// A missing file and one that does not parse both give null, which the caller treats as a reason
// to make a new one. From a chain file, only the first certificate is read.
Cert read_cert(const fs::path& path) {
  Bio bio(BIO_new_file(path.c_str(), "r"));
  if (!bio) return nullptr;
  return Cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

Key read_key(const fs::path& path) {
  Bio bio(BIO_new_file(path.c_str(), "r"));
  if (!bio) return nullptr;
  return Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

// True when the certificate's signature verifies with the authority's public key and it ends more
// than min_days_left days from now. With 30, a certificate that has 31 days left is kept and one
// with 29 is replaced. Passing the same certificate twice checks a self-signed authority.
bool usable(X509* cert, X509* ca, long min_days_left) {
  if (!cert || !ca) return false;
  Key ca_key(X509_get_pubkey(ca));
  if (!ca_key || X509_verify(cert, ca_key.get()) != 1) return false;
  time_t horizon = time(nullptr) + min_days_left * kDay;
  return X509_cmp_time(X509_get0_notAfter(cert), &horizon) > 0;
}

}  // namespace

LocalCertificates ensure_local_certificates(const fs::path& data_dir) {
  fs::path dir = data_dir / "tls";
  fs::create_directories(dir);
  // Replacing the permissions sets 0700 on a directory that already existed as well.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  LocalCertificates out{dir / "ca.pem", dir / "server.pem", dir / "server-key.pem"};
  fs::path ca_key_path = dir / "ca-key.pem";

  Cert ca = read_cert(out.ca_cert);
  Key ca_key = read_key(ca_key_path);
  if (!ca || !ca_key || X509_check_private_key(ca.get(), ca_key.get()) != 1 ||
      !usable(ca.get(), ca.get(), 30)) {
    ca_key = new_key();
    ca = new_cert(ca_key.get(), "QuillMote local account authority", 3650);
    // Issuer and subject are the same name, which makes this a self-signed root.
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    // With pathlen:0 the authority can sign end certificates but no further authority below it.
    add_ext(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    add_ext(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    add_ext(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    // Only loopback names: even a stolen authority key cannot vouch for a real site.
    add_ext(ca.get(), ca.get(), NID_name_constraints,
            "critical,permitted;IP:127.0.0.0/255.0.0.0,permitted;DNS:localhost");
    // The signature covers the names, key, dates and extensions, so nothing may be changed after
    // this step.
    if (!X509_sign(ca.get(), ca_key.get(), EVP_sha256())) fail("cannot sign the authority");
    // The key goes first. If the process stops before the certificate is written, the next run
    // finds a pair that does not match and makes both again.
    write_file(ca_key_path, pem_key(ca_key.get()), 0600);
    write_file(out.ca_cert, pem_cert(ca.get()), 0644);
    out.created_authority = true;
  }

  Cert server = read_cert(out.server_cert);
  Key server_key = read_key(out.server_key);
  // A new authority forces a new server certificate, since the old one was signed with a key that
  // has been replaced.
  if (out.created_authority || !server || !server_key ||
      X509_check_private_key(server.get(), server_key.get()) != 1 ||
      !usable(server.get(), ca.get(), 30)) {
    server_key = new_key();
    server = new_cert(server_key.get(), "127.0.0.1", 397);
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    add_ext(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_ext(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    add_ext(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    add_ext(server.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_ext(server.get(), ca.get(), NID_subject_key_identifier, "hash");
    // Copies the authority's subject key identifier, which is why the authority is given one when
    // it is created.
    add_ext(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    if (!X509_sign(server.get(), ca_key.get(), EVP_sha256())) fail("cannot sign the certificate");
    write_file(out.server_key, pem_key(server_key.get()), 0600);
    // The server's own certificate must come first: chain loading takes the first entry as the
    // server's, and read_cert above relies on the same order.
    write_file(out.server_cert, pem_cert(server.get()) + pem_cert(ca.get()), 0644);
    out.created_server = true;
  }
  return out;
}

boost::asio::ssl::context make_server_tls(const std::string& cert_chain_file,
                                          const std::string& key_file) {
  namespace ssl = boost::asio::ssl;
  ssl::context ctx(ssl::context::tls_server);
  // The tls_server method negotiates the version, so the old protocols are switched off here,
  // leaving TLS 1.2 and later.
  ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                  ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                  ssl::context::single_dh_use);
  // TLS 1.2 only with ephemeral key exchange and authenticated encryption (TLS 1.3's suites
  // are all of that kind already): no CBC, no SHA-1 MACs, no static RSA key exchange.
  if (SSL_CTX_set_cipher_list(ctx.native_handle(),
                              "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                              "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                              "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305") != 1)
    fail("cannot set the TLS cipher suites");
  // The certificate is loaded before the key, so that OpenSSL can check the key against it. Both
  // calls throw if the file cannot be used.
  ctx.use_certificate_chain_file(cert_chain_file);
  ctx.use_private_key_file(key_file, ssl::context::pem);
  return ctx;
}

}  // namespace qm::account
