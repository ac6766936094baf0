/*
 * Turns file names and bytes into checked reads and all-or-nothing writes inside one folder. The
 * name checks are pure string work; the other methods join a name to the folder path without
 * checking it, so callers must run the name check first. Reads and writes both hand back a stamp
 * built from the same stat fields, and a caller detects outside changes by comparing a remembered
 * stamp with a fresh one. The object holds nothing but the folder path, so what it knows about a
 * file comes from the disk at the time of the call.
 */
#include "project_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace qm::mcp::headless {
namespace fs = std::filesystem;

namespace {

// Folds ASCII letters and leaves other bytes alone, so UTF-8 names pass through intact and the
// result does not depend on the C locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The seconds are widened to 64 bits before the multiplication; 2 s and 5 ns become 2000000005.
// The change time is kept beside the modification time because a program can set the latter back.
FileStamp stamp_of(const struct stat& st) {
  FileStamp s;
  s.device = static_cast<std::uint64_t>(st.st_dev);
  s.inode = static_cast<std::uint64_t>(st.st_ino);
  s.size = static_cast<std::uint64_t>(st.st_size);
  s.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.changed_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

// Reads errno, so call it right after the failing call, before a close or unlink can overwrite the
// reason.
std::string system_error(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// One write may take fewer bytes than asked: with 10 bytes and a return of 4, the loop goes on
// with the last 6. On false, errno still holds the reason for the caller's message.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One generator per thread needs no lock. A suffix that happens to be taken does no harm, because
// write() creates its file with O_EXCL and fails instead of reusing it.
std::string temp_suffix() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  for (int i = 0; i < 12; ++i) out += digits[random() % 36];
  return out;
}

}  // namespace

// The last extension decides: "Clip.JSON" is json and "a.lottie.json" is json too. A bare ".json"
// gets a format here, but valid_name() rejects it.
std::optional<FileFormat> ProjectFolder::format_of(std::string_view name) {
  std::string l = lower(name);
  if (ends_with(l, ".json")) return FileFormat::json;
  if (ends_with(l, ".lottie")) return FileFormat::lottie;
  return std::nullopt;
}

bool ProjectFolder::valid_name(std::string_view name) {
  // The limit counts bytes, not characters. Refusing a leading dot rules out ".." and also the
  // temporary files of write().
  if (name.empty() || name.size() > 128 || name.front() == '.') return false;
  for (char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  if (!format_of(name)) return false;
  std::string_view stem = name.substr(0, name.rfind('.'));
  return !stem.empty();
}

// A folder that cannot be opened gives an empty list. Names are checked before the stat, so
// foreign files cost no disk access.
std::vector<std::string> ProjectFolder::list() const {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir_.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (!valid_name(name)) continue;
    if (stamp(name)) names.push_back(std::move(name));
  }
  ::closedir(d);
  // readdir() promises no order. The sort compares bytes, so "B.json" comes before "a.json".
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<FileStamp> ProjectFolder::stamp(std::string_view name) const {
  struct stat st {};
  // stat() follows symbolic links, so a link to a regular file counts as a project and is stamped
  // as its target.
  if (::stat((dir_ / std::string(name)).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  return stamp_of(st);
}

std::optional<ProjectFolder::Read> ProjectFolder::read(std::string_view name,
                                                       std::string& error) const {
  int fd = ::open((dir_ / std::string(name)).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = system_error("Could not open " + std::string(name));
    return std::nullopt;
  }
  Read out;
  struct stat st {};
  // Stamping the open descriptor rather than the name ties the stamp to the file being read, even
  // if another one is renamed over the name meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = std::string(name) + " is not a regular file";
    ::close(fd);
    return std::nullopt;
  }
  out.stamp = stamp_of(st);
  out.bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < out.bytes.size()) {
    ssize_t n = ::read(fd, out.bytes.data() + got, out.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A file that grew or shrank during the read is read again by the next call.
  out.bytes.resize(got);
  return out;
}

bool ProjectFolder::write(std::string_view name, std::string_view bytes, bool must_not_exist,
                          FileStamp& stamp, std::string& error) const {
  fs::path target = dir_ / std::string(name);
  // The temporary file must sit in the same folder, since link() and rename() cannot cross file
  // systems. The leading dot keeps it out of list().
  fs::path temp = dir_ / ("." + std::string(name) + ".tmp-" + temp_suffix());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = system_error("Could not create a temporary file");
    return false;
  }
  // The content is flushed before the name points to it; otherwise a crash after the rename could
  // leave the name on an incomplete file.
  bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
  if (!ok) error = system_error("Could not write " + std::string(name));
  // The close runs whatever ok says, and it can still report a failed write. An earlier error
  // message is kept.
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = system_error("Could not write " + std::string(name));
  }
  if (ok) {
    if (must_not_exist) {
      // link() fails when the name is taken, so no file appearing meanwhile is replaced.
      if (::link(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno == EEXIST ? "A file named " + std::string(name) + " already exists."
                                : system_error("Could not create " + std::string(name));
      }
    } else if (::rename(temp.c_str(), target.c_str()) != 0) {
      ok = false;
      error = system_error("Could not replace " + std::string(name));
    }
  }
  ::unlink(temp.c_str());  // after rename there is nothing left to remove
  if (!ok) return false;
  // The rename itself is durable only once the directory is flushed.
  int dirfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd >= 0) {
    ::fsync(dirfd);
    ::close(dirfd);
  }
  // The parameter hides the method of the same name, hence this->. The caller's stamp is assigned
  // on success alone.
  auto now = this->stamp(name);
  if (!now) {
    error = "The file " + std::string(name) + " vanished right after it was written.";
    return false;
  }
  stamp = *now;
  return true;
}

// The name is free at the time of the check but not reserved, so create the file with
// must_not_exist. For "Ball" and ".json" the candidates are "Ball.json", "Ball 2.json", "Ball
// 3.json".
std::string ProjectFolder::unused_name(std::string_view raw, std::string_view extension) const {
  std::string stem;
  for (char c : raw) {
    bool bad = c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
    stem += bad ? '-' : c;
  }
  while (!stem.empty() && (stem.front() == '.' || stem.front() == ' ')) stem.erase(0, 1);
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  // Leave room for " 999" and the extension within the 128 characters of a project id.
  if (stem.size() > 100) stem.resize(100);
  // Reached when nothing survives the trimming, as with "..." or a run of spaces. By contrast
  // "../x" becomes "..-x" and then "-x".
  if (stem.empty()) stem = "animation";
  for (int n = 1;; ++n) {
    std::string name = stem + (n == 1 ? "" : " " + std::to_string(n)) + std::string(extension);
    struct stat st {};
    // lstat() sees a dangling symbolic link as taken, where stat() would report the name as free.
    if (::lstat((dir_ / name).c_str(), &st) != 0) return name;
  }
}

}  // namespace qm::mcp::headless
