// Installing a verified update package next to the running version.
//
// The application lives in an install root laid out as
//   <root>/versions/<version>/bin/quillmote-desktop   one folder per installed version
//   <root>/current -> versions/<version>               the version that starts
// and is always started through <root>/current/bin/quillmote-desktop. An install unpacks the
// package (a ustar archive) into a staging folder, moves it to versions/<version> and then
// replaces `current` with a rename, so a crash at any point leaves either the old or the new
// version whole and startable. The running version's folder is never touched.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qm::shell {

inline constexpr std::string_view kProgramInPackage = "bin/quillmote-desktop";

// Refused packages and layouts; what() is one phrase for the log.
class InstallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The install root of a program at `executable` (with every link resolved), when it sits at
// <root>/versions/<version>/bin/quillmote-desktop; nullopt for any other place (a build tree).
std::optional<std::filesystem::path> install_root_of(const std::filesystem::path& executable);

// The path a restart starts: <root>/current/bin/quillmote-desktop.
std::filesystem::path stable_program(const std::filesystem::path& root);

// A version that can name a folder: digits, letters, '.', '-' and '+', starting with a digit.
bool is_folder_safe_version(std::string_view version);

// Unpacks `archive` into <root>/versions/<version> and points `current` at it. Refuses, with
// nothing changed under `root`, an archive that is malformed, has entries other than files,
// folders and links, names an absolute path or a ".." step, holds a link that points outside
// the package or an entry beneath a link, or lacks the program; and a version that is already
// the current one.
void install_package(const std::filesystem::path& root, std::string_view version,
                     std::string_view archive);

}  // namespace qm::shell
