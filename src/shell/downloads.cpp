/*
 * Chooses where a download is saved and claims the name on disk. The suggested name is reduced to
 * a base name, then numbered candidates are tried until one can be created. The empty file stays
 * behind to hold the name for the caller.
 */
#include "shell/downloads.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "shell/file_names.h"

namespace qm::shell {

std::string download_base_name(std::string_view suggested) {
  return plain_file_name(suggested, "download");
}

std::string numbered_name(std::string_view base, int n) {
  if (n <= 1) return std::string(base);
  const auto dot = base.rfind('.');
  // A leading dot does not start an extension. Only the last dot counts, so "a.tar.gz" with n = 2
  // gives "a.tar (2).gz".
  const bool has_ext = dot != std::string_view::npos && dot > 0;
  std::string stem(has_ext ? base.substr(0, dot) : base);
  std::string ext(has_ext ? base.substr(dot) : std::string_view());
  return stem + " (" + std::to_string(n) + ")" + ext;
}

std::optional<std::filesystem::path> reserve_download_path(const std::filesystem::path& dir,
                                                           std::string_view suggested) {
  std::error_code ec;
  // The error is not examined: if the folder cannot be made, the open below fails and ends the
  // search.
  std::filesystem::create_directories(dir, ec);
  const std::string base = download_base_name(suggested);
  for (int n = 1; n < 10000; ++n) {
    auto candidate = dir / numbered_name(base, n);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    // Only a taken name is worth another number; other errors, such as a missing permission, would
    // recur.
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

std::filesystem::path download_directory() {
  if (const char* dir = std::getenv("XDG_DOWNLOAD_DIR"); dir && dir[0] == '/') return dir;
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir && dir[0] == '/') {
    // user-dirs points the download folder at the home folder when none is configured.
    if (std::filesystem::path(dir) != std::filesystem::path(g_get_home_dir())) return dir;
  }
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

}  // namespace qm::shell
