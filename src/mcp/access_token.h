// The two files the agent server keeps in the data directory: the access token agents present
// (`mcp-token`) and the switched-off preference (`mcp-disabled`).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace qm::mcp {

inline constexpr std::string_view kTokenFileName = "mcp-token";
inline constexpr std::string_view kDisabledFileName = "mcp-disabled";
inline constexpr std::string_view kInvalidToken = "The saved MCP access token is invalid.";

// A failed file step, with the text that ends up in the status record's error.
struct FileError {
  std::string message;
};

// Makes the data directory and any missing ancestors, readable by the owner only; an existing
// directory keeps its mode unless others may write to it, which is narrowed to the owner.
std::optional<FileError> prepare_data_directory(const std::filesystem::path& dir);

// The preference file beside the token file.
std::filesystem::path preference_path_for(const std::filesystem::path& token_path);

// Whether the preference file exists; a failing test (the directory cannot be searched, say) is
// an error, not "absent".
std::variant<bool, FileError> preference_file_exists(const std::filesystem::path& preference_path);

// Switched on: the preference file is deleted (already absent is fine). Switched off: the
// directory is created as needed and an empty file written.
std::optional<FileError> save_preference(const std::filesystem::path& preference_path,
                                         bool enabled);

// The saved token, trimmed of surrounding whitespace and kept exactly as written when it is a
// UUID in one of its text forms; without a file, a new random token written to a file only the
// owner can read, created exclusively so two processes cannot both write one. Any other content
// is refused with kInvalidToken and the file is left alone.
std::variant<std::string, FileError> read_or_create_token(const std::filesystem::path& token_path);

// Surrounding white space as Unicode defines it, for text that is valid UTF-8.
std::string_view trim_white_space(std::string_view text);
bool is_valid_utf8(std::string_view text);

}  // namespace qm::mcp
