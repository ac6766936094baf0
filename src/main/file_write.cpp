#include "main/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

namespace qm {

namespace {
std::string reason(int error) { return std::error_code(error, std::generic_category()).message(); }

// Creates a new file with a name nobody uses yet beside `target`; -1 with errno set on failure.
int create_beside(const std::filesystem::path& target, std::filesystem::path& created) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Not derived from the target's name, which may already be as long as names can be.
    created = target.parent_path() / (".quillmote-save-" + std::to_string(random() % 1000000000));
    // 0666 less the umask, as for any new file the user makes.
    const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}
}  // namespace

std::string write_file_replacing(const std::filesystem::path& given, std::string_view bytes) {
  std::filesystem::path target = given;
  std::error_code ec;
  if (std::filesystem::is_symlink(target, ec)) {
    auto resolved = std::filesystem::weakly_canonical(target, ec);
    if (!ec) target = resolved;
  }
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return reason(EISDIR);

  std::filesystem::path temporary;
  const int fd = create_beside(target, temporary);
  if (fd < 0) return reason(errno);
  int error = 0;
  if (!write_all(fd, bytes)) error = errno;
  if (!error && exists && ::fchmod(fd, existing.st_mode & 07777) != 0) error = errno;
  // On disk before it replaces anything: a crash must not leave an empty file in its place.
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(temporary.c_str());
    return reason(error);
  }
  return {};
}

}  // namespace qm
