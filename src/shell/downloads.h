// Where files the page downloads are saved: the user's download folder, under the name the
// page gave reduced to a base name, never replacing an existing file ("name (2).ext", ...).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qm::shell {

// The page's file name reduced to a base name: everything up to the last '/' or '\' goes,
// control characters become '_', and names that are empty, "." or ".." become "download".
std::string download_base_name(std::string_view suggested);

// The n-th candidate for a base name: n = 1 is the name itself, n >= 2 inserts " (n)" before
// the extension ("clip.mp4" -> "clip (2).mp4", ".hidden" -> ".hidden (2)").
std::string numbered_name(std::string_view base, int n);

// Creates an empty file for the first free candidate in `dir` (exclusively, so two downloads
// of the same name at once get two names) and returns its path; nullopt when no file could
// be created. Creates `dir` when it is missing.
std::optional<std::filesystem::path> reserve_download_path(const std::filesystem::path& dir,
                                                           std::string_view suggested);

// The download folder: XDG_DOWNLOAD_DIR when set, else the user-dirs setting, else
// $HOME/Downloads.
std::filesystem::path download_directory();

}  // namespace qm::shell
