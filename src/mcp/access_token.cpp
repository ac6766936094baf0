#include "mcp/access_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "editor/uuid.h"

namespace qm::mcp {

namespace fs = std::filesystem;

namespace {

FileError from_errno(int error) { return FileError{std::generic_category().message(error)}; }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, reporting the error a deferred write failure may surface as.
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Decodes the code point starting at `text[i]`, for valid UTF-8; returns its length.
std::size_t decode_at(std::string_view text, std::size_t i, char32_t& cp) {
  auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  cp = b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return len;
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// mkdir of each missing ancestor, owner-only: the directory holds the agent token.
int make_private_directories(const fs::path& dir) {
  if (dir.empty()) return 0;
  if (::mkdir(dir.c_str(), 0700) == 0) return 0;
  if (errno == EEXIST) return 0;
  if (errno != ENOENT) return errno;
  if (int error = make_private_directories(dir.parent_path())) return error;
  if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return 0;
  return errno;
}

}  // namespace

std::optional<FileError> prepare_data_directory(const fs::path& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT) return from_errno(errno);
    if (int error = make_private_directories(dir)) return from_errno(error);
    // mkdir's mode passes through the umask; the directory itself is set exactly.
    if (::chmod(dir.c_str(), 0700) != 0) return from_errno(errno);
    return std::nullopt;
  }
  if (!S_ISDIR(st.st_mode)) return from_errno(ENOTDIR);
  // A directory others may write to lets them swap the token file for one of their own.
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    if (::chmod(dir.c_str(), 0700) != 0) return from_errno(errno);
  }
  return std::nullopt;
}

fs::path preference_path_for(const fs::path& token_path) {
  return token_path.parent_path() / kDisabledFileName;
}

std::variant<bool, FileError> preference_file_exists(const fs::path& preference_path) {
  struct stat st;
  if (::stat(preference_path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return from_errno(errno);
}

std::optional<FileError> save_preference(const fs::path& preference_path, bool enabled) {
  if (enabled) {
    if (::unlink(preference_path.c_str()) == 0 || errno == ENOENT) return std::nullopt;
    return from_errno(errno);
  }
  if (auto failure = prepare_data_directory(preference_path.parent_path())) return failure;
  Fd fd(::open(preference_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return from_errno(errno);
  if (int error = fd.close()) return from_errno(error);
  return std::nullopt;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    std::size_t len;
    char32_t min;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      len = 2, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4, min = 0x10000;
    } else {
      return false;
    }
    if (i + len > text.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    char32_t cp;
    decode_at(text, i, cp);
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  // Leading: decode forward.
  std::size_t start = 0;
  while (start < text.size()) {
    char32_t cp;
    std::size_t len = decode_at(text, start, cp);
    if (!is_white_space(cp)) break;
    start += len;
  }
  // Trailing: step back to the start of each code point.
  std::size_t end = text.size();
  while (end > start) {
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    char32_t cp;
    decode_at(text, begin, cp);
    if (!is_white_space(cp)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

std::variant<std::string, FileError> read_or_create_token(const fs::path& token_path) {
  if (auto failure = prepare_data_directory(token_path.parent_path())) return *failure;
  Fd in(::open(token_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() >= 0) {
    std::string text;
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(in.get(), buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        return from_errno(errno);
      }
      if (n == 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      // A token is 45 characters at most; a huge file is not one, and need not be read whole.
      if (text.size() > (1u << 20)) return FileError{std::string(kInvalidToken)};
    }
    if (!is_valid_utf8(text)) return FileError{"The MCP access token file is not UTF-8 text."};
    std::string_view token = trim_white_space(text);
    if (!editor::is_uuid_text(token)) return FileError{std::string(kInvalidToken)};
    return std::string(token);
  }
  if (errno != ENOENT) return from_errno(errno);

  std::string token = editor::random_uuid_simple();
  Fd out(::open(token_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (out.get() < 0) return from_errno(errno);
  int error = ::fchmod(out.get(), 0600) == 0 ? 0 : errno;
  if (!error) error = write_all(out.get(), token);
  if (int close_error = out.close(); !error) error = close_error;
  if (error) {
    // A half-written file would be refused as invalid at every later start; the file is ours
    // (created exclusively above), so take it away and let the next start try again.
    ::unlink(token_path.c_str());
    return from_errno(error);
  }
  return token;
}

}  // namespace qm::mcp
