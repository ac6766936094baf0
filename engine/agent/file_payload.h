// File payloads agents send: base64 text and image data URLs. The engine checks
// them before the page decodes anything, so a bad payload is refused without
// touching the editor.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/agent/tool.h"

namespace qm::agent {

// The largest file an agent may send, in decoded bytes.
inline constexpr std::size_t kMaxFileBytes = 15728640;

// The number of bytes base64 text decodes to (ASCII white space ignored,
// padding optional), or none when it is not base64.
std::optional<std::size_t> base64Length(std::string_view text);

// The base64 payload rule: valid base64 of 1 to 15 MB.
std::optional<Error> checkBase64Payload(std::string_view text);

// An image data URL: a supported media type, lower-cased into `mediaType`,
// then a valid payload.
std::optional<Error> checkImageDataUrl(std::string_view url, std::string& mediaType);

}  // namespace qm::agent
