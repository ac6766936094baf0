// Random version-4 UUIDs from the operating system's secure generator, and recognising the
// standard text forms of a UUID.
#pragma once

#include <string>
#include <string_view>

namespace qm::editor {

// The lowercase hyphenated form, 36 characters (call ids).
std::string random_uuid_hyphenated();
// The 32 lowercase hexadecimal digits without hyphens (access tokens).
std::string random_uuid_simple();

// True for a UUID in one of its standard text forms, hexadecimal digits of either case: 32 digits;
// 8-4-4-4-12 with hyphens (36); that in braces (38); or that after "urn:uuid:" (45, prefix in
// either case).
bool is_uuid_text(std::string_view text);

}  // namespace qm::editor
