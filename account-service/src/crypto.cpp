/*
 * Supplies the random tokens, digests and sealed texts behind sign-in, along with the system
 * clock. Tokens are random bytes in base64url, and digests come out as hexadecimal or base64url.
 * seal derives a key from its secret, encrypts into one buffer and writes it as hexadecimal;
 * unseal undoes these steps in reverse. Failures while creating a secret or sealing throw, whereas
 * unseal answers none for text it cannot open.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "clock.h"

namespace qm::account {

std::int64_t SystemClock::now_ms() const {
  using namespace std::chrono;
  // Wall-clock time keeps stored expiry times meaningful across restarts, but it can jump when the
  // system clock is adjusted.
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

namespace {
std::array<unsigned char, 32> random_bytes32() {
  std::array<unsigned char, 32> bytes{};
  // RAND_bytes reports success only with 1. Throwing here keeps the zero-filled array from ever
  // becoming a token.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
    throw std::runtime_error("the random number generator failed");
  return bytes;
}
std::array<unsigned char, SHA256_DIGEST_LENGTH> digest(std::string_view text) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> out{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data());
  return out;
}
}  // namespace

std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Rounds up to whole groups of four: 32 bytes reserve 44 characters, of which 43 are used
  // because no padding is written.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // The cast stops bytes from 0x80 up from becoming negative and spilling sign bits into the
  // shifts.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  // Three bytes form 24 bits, cut into four 6-bit indexes: "Man" becomes "TWFu".
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One leftover byte needs two characters, so "M" gives "TQ"; two leftover bytes need three, so
  // "Ma" gives "TWE".
  if (bytes.size() - i == 1) {
    unsigned v = byte(i) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (bytes.size() - i == 2) {
    unsigned v = (byte(i) << 16) | (byte(i + 1) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::string random_token() {
  auto bytes = random_bytes32();
  std::string text = base64url({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  // Unlike a plain memset, OPENSSL_cleanse is not optimised away. Only the raw bytes are wiped;
  // the returned text still holds the secret.
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return text;
}

std::string random_uuid() {
  auto b = random_bytes32();
  // The high half of byte 6 becomes version 4 and the top two bits of byte 8 the variant: 0xAB
  // turns into 0x4B, and 0xFF into 0xBF. Only the first 16 random bytes are used.
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 15];
  }
  return out;
}

std::string sha256_hex(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto d = digest(text);
  std::string out;
  out.reserve(64);
  for (unsigned char c : d) {
    // Both halves of a byte are written, so 0x0A gives "0a" and the result has 64 characters for
    // any input.
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string sha256_base64url(std::string_view text) {
  auto d = digest(text);
  return base64url({reinterpret_cast<const char*>(d.data()), d.size()});
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp needs equal lengths. This early return reveals only a length difference, and
  // token hashes all have the same length.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace qm::account

namespace qm::account {
namespace {

// 12 bytes is OpenSSL's default nonce length for GCM, so neither seal nor unseal sets one.
constexpr std::size_t kNonce = 12, kTag = 16;

// The key of a sealed box: HMAC of a fixed label under the secret, so the secret's SHA-256 (what
// the database keeps) tells nothing about it.
std::array<unsigned char, 32> seal_key(std::string_view secret) {
  // Changing this label changes every derived key, and text sealed earlier could no longer be
  // opened.
  static constexpr std::string_view kLabel = "quillmote-account sealed successor";
  std::array<unsigned char, 32> key{};
  unsigned int n = 0;
  if (!HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
            reinterpret_cast<const unsigned char*>(kLabel.data()), kLabel.size(), key.data(), &n))
    throw std::runtime_error("cannot derive a key");
  return key;
}

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

std::string hex(const unsigned char* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// Accepts just what hex writes: an odd length, an uppercase digit or any other character gives
// none.
std::optional<std::string> unhex(std::string_view text) {
  if (text.size() % 2) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

}  // namespace

std::string seal(std::string_view secret, std::string_view plain) {
  auto key = seal_key(secret);
  // The layout is nonce, ciphertext, tag. GCM adds no padding, so 10 bytes of text make a box of
  // 38 bytes and 76 hexadecimal characters.
  std::string box(kNonce + plain.size() + kTag, '\0');
  auto* out = reinterpret_cast<unsigned char*>(box.data());
  if (RAND_bytes(out, kNonce) != 1) throw std::runtime_error("the random number generator failed");
  Cipher ctx(EVP_CIPHER_CTX_new());
  int n = 0;
  // The order matters: the tag exists only after the final step. The context is freed on every way
  // out, including the throw.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), out) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out + kNonce, &n,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out + kNonce + n, &n) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, out + kNonce + plain.size()) != 1)
    throw std::runtime_error("cannot seal");
  return hex(out, box.size());
}

std::optional<std::string> unseal(std::string_view secret, std::string_view sealed) {
  auto box = unhex(sealed);
  // Without the size check, the subtraction for length would wrap around on short input. Exactly
  // 28 bytes is valid and holds an empty text.
  if (!box || box->size() < kNonce + kTag) return std::nullopt;
  auto key = seal_key(secret);
  const auto* in = reinterpret_cast<const unsigned char*>(box->data());
  std::size_t length = box->size() - kNonce - kTag;
  std::string plain(length, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  std::array<unsigned char, kTag> tag{};
  std::copy(in + kNonce + length, in + box->size(), tag.begin());
  Cipher ctx(EVP_CIPHER_CTX_new());
  int n = 0;
  // The expected tag must be set before the final step, which verifies it. Decrypted bytes are
  // already in plain by then, so they are returned only if that step succeeds.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), in) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out, &n, in + kNonce, static_cast<int>(length)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out + n, &n) != 1)
    return std::nullopt;
  return plain;
}

}  // namespace qm::account
