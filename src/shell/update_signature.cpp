/*
 * Reads minisign public keys and checks signature files against package bytes. Text is split by
 * lines_of, decoded from base64 and tested for its exact length before anything is read at a fixed
 * offset. verify goes from the form of the file to the key id and then to two Ed25519 checks,
 * first of the data and then of the trusted comment. The verdict turns ok only after both, and
 * each earlier return carries a reason.
 */
#include "shell/update_signature.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <vector>

namespace qm::shell {

namespace {

// The views point into `text`, which must outlive them. Trailing blank lines are dropped so that a
// final newline does not change the line count callers test; blank lines in between still count.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// `signature` must point to 64 readable bytes. A failure inside OpenSSL gives false, just like a
// signature that does not match.
bool ed25519_verify(const std::array<unsigned char, 32>& key, const unsigned char* signature,
                    std::string_view message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()),
      &EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // The digest argument is null because Ed25519 does its own hashing; OpenSSL refuses a separate
  // digest here.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return false;
  return EVP_DigestVerify(ctx.get(), signature, 64,
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_blake2b512(), nullptr) != 1 ||
      size != 64)
    return std::nullopt;
  return std::string(reinterpret_cast<char*>(digest), size);
}

// The closing space belongs to the prefix and so is not part of the signed comment text.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

}  // namespace

std::optional<MinisignKey> parse_public_key_file(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.empty() || lines.size() > 2) return std::nullopt;
  if (lines.size() == 2 && lines[0].rfind("untrusted comment:", 0) != 0) return std::nullopt;
  auto raw = decode_base64(lines.back());
  // 42 is 2 + 8 + 32 bytes, which keeps both copies below within `raw`.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) return std::nullopt;
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

std::optional<MinisignKey> parse_public_key_setting(std::string_view base64_text) {
  auto file = decode_base64(base64_text);
  if (!file) return std::nullopt;
  return parse_public_key_file(*file);
}

Verdict verify(const MinisignKey& key, std::string_view signature_file, std::string_view data) {
  Verdict out;
  auto lines = lines_of(signature_file);
  if (lines.size() != 4 || lines[0].rfind("untrusted comment:", 0) != 0 ||
      lines[2].rfind(kTrustedPrefix, 0) != 0) {
    out.reason = "the signature is not a minisign signature file";
    return out;
  }
  auto raw = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  // 74 is 2 algorithm bytes, 8 key id bytes and 64 signature bytes; the global signature stands
  // alone with 64.
  if (!raw || raw->size() != 74 || !global || global->size() != 64) {
    out.reason = "the signature is malformed";
    return out;
  }
  const std::string algorithm = raw->substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") {
    out.reason = "the signature uses an unknown algorithm";
    return out;
  }
  // The key id is just a label. It tells a wrong key from a changed package, while the proof is
  // the signature check below.
  if (std::memcmp(raw->data() + 2, key.key_id.data(), 8) != 0) {
    out.reason = "the package was signed with another key";
    return out;
  }
  const auto* signature = reinterpret_cast<const unsigned char*>(raw->data() + 10);
  // Declared outside the branch because `message` becomes a view of it and is used after the
  // branch ends.
  std::string digest;
  std::string_view message = data;
  if (algorithm == "ED") {
    auto hashed = blake2b512(data);
    if (!hashed) {
      out.reason = "the package could not be hashed";
      return out;
    }
    digest = std::move(*hashed);
    message = digest;
  }
  if (!ed25519_verify(key.key, signature, message)) {
    out.reason = "the package does not match its signature";
    return out;
  }
  const std::string_view trusted = lines[2].substr(kTrustedPrefix.size());
  // The signed text is the 64 raw signature bytes followed by the comment without its prefix,
  // which ties the comment to this one signature.
  std::string signed_comment(raw->data() + 10, 64);
  signed_comment.append(trusted);
  if (!ed25519_verify(key.key, reinterpret_cast<const unsigned char*>(global->data()),
                      signed_comment)) {
    out.reason = "the signature's trusted comment does not verify";
    return out;
  }
  out.ok = true;
  out.trusted_comment = std::string(trusted);
  return out;
}

}  // namespace qm::shell
