// Minisign signatures, checked with OpenSSL's Ed25519 and BLAKE2b-512.
//
// A public key is the two-line key file (a comment, then base64 of "Ed" + 8-byte key id +
// 32-byte key); the build setting holds that file base64-encoded once more. A signature is the
// four-line .sig file: a comment, base64 of the algorithm ("Ed": the raw bytes are signed,
// "ED": their BLAKE2b-512 digest), key id and signature, the trusted comment, and base64 of the
// global signature over the signature and the trusted comment.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "shell/base64.h"

namespace qm::shell {

struct MinisignKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

// Reads a key file's text (comment line optional). nullopt when malformed.
std::optional<MinisignKey> parse_public_key_file(std::string_view text);
// Reads the build setting: base64 of the key file.
std::optional<MinisignKey> parse_public_key_setting(std::string_view base64_text);

struct Verdict {
  bool ok = false;
  std::string reason;  // why not, in one phrase
  std::string trusted_comment;
};

// Checks `signature_file` (the .sig text) over `data` with `key`: the key id, the signature
// over the data (or its digest) and the global signature over the trusted comment.
Verdict verify(const MinisignKey& key, std::string_view signature_file, std::string_view data);

}  // namespace qm::shell
