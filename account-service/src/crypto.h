#pragma once
// Random secrets and digests. Every token the service hands out comes from random_token and is
// kept only as token_hash.
#include <optional>
#include <string>
#include <string_view>

namespace qm::account {

// 32 random bytes from the OpenSSL generator, base64url without padding (43 characters).
std::string random_token();
// Lowercase hexadecimal SHA-256 of the text's bytes.
std::string sha256_hex(std::string_view text);
// Unpadded base64url of the raw SHA-256 (the PKCE S256 form).
std::string sha256_base64url(std::string_view text);
// What the database keeps in place of a token.
inline std::string token_hash(std::string_view token) { return sha256_hex(token); }
// Compares without an early exit, so the time taken says nothing about where texts differ.
bool constant_time_equal(std::string_view a, std::string_view b);
std::string base64url(std::string_view bytes);
// A random version-4 UUID in its hyphenated form.
std::string random_uuid();

// Encrypts `plain` (AES-256-GCM, a fresh nonce) under a key derived from `secret`, which must be
// a high-entropy token; the result is hexadecimal text. Only a holder of `secret` can open it,
// so it may be stored beside the secret's hash.
std::string seal(std::string_view secret, std::string_view plain);
// The text sealed under `secret`; none when the secret is another or the text was altered.
std::optional<std::string> unseal(std::string_view secret, std::string_view sealed);

}  // namespace qm::account
