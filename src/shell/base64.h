// Base64 as the page's btoa() writes it (RFC 4648, standard alphabet, padded), read strictly:
// a file written from damaged text would be damaged without anyone noticing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm {

// The bytes `text` encodes; empty when it is not padded standard base64 (no white space).
std::optional<std::string> decode_base64(std::string_view text);

// The value of one character of the standard alphabet, or -1.
int base64_digit(char c);

// `bytes` as padded standard base64, as the page's atob() reads it.
std::string encode_base64(std::string_view bytes);

}  // namespace qm
