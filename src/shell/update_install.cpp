/*
 * Installs a tar package held in memory as a version folder under a root, then points the
 * "current" link at it. The archive is first parsed into entries, with names, links and sizes
 * checked while the disk is still untouched. The entries are then written to a staging folder that
 * is renamed to its final name, and a fresh link is renamed over "current". That last rename is
 * the switch: a failure before it leaves "current" as it was. The same folder layout is used in
 * reverse to find the root from an executable's path.
 */
#include "shell/update_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <system_error>
#include <vector>

namespace qm::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBlock = 512;

// The data is a view into the archive, so the archive's bytes must outlive the entries.
struct Entry {
  std::string name;  // normalised, relative, no trailing slash
  char type;         // '0' file, '5' folder, '2' link
  unsigned mode;
  std::string_view data;
  std::string link;
};

// A field may fill its whole width without a NUL, as a 100-byte name does; then all of it is
// taken.
std::string_view field(std::string_view header, std::size_t at, std::size_t size) {
  std::string_view f = header.substr(at, size);
  auto nul = f.find('\0');
  return nul == std::string_view::npos ? f : f.substr(0, nul);
}

// Leading spaces and NULs are skipped, and the first one after a digit ends the number. A blank
// field gives 0.
std::uint64_t octal(std::string_view header, std::size_t at, std::size_t size) {
  std::string_view f = header.substr(at, size);
  std::uint64_t value = 0;
  bool digits = false;
  for (char c : f) {
    if (c == ' ' || c == '\0') {
      if (digits) break;
      continue;
    }
    if (c < '0' || c > '7') throw InstallError("the package's archive is malformed");
    // Checked before multiplying: at most 2^60 times 8, plus 7, still fits in 64 bits.
    if (value > (std::uint64_t{1} << 60)) throw InstallError("the package's archive is malformed");
    value = value * 8 + static_cast<unsigned>(c - '0');
    digits = true;
  }
  return value;
}

// Bytes are summed as unsigned, with the checksum's own eight counted as spaces, as the writer of
// the header did.
bool checksum_matches(std::string_view header) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i)
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
  return sum == octal(header, 148, 8);
}

// Splits a relative path into its steps; refuses absolute paths and "..".
std::vector<std::string> steps_of(std::string_view path, std::string_view what) {
  if (!path.empty() && path.front() == '/')
    throw InstallError(std::string(what) + " names an absolute path");
  std::vector<std::string> steps;
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view step = path.substr(0, slash);
    if (step == "..") throw InstallError(std::string(what) + " steps out with \"..\"");
    // Dropping empty and "." steps turns "./bin//tool/" into "bin" and "tool", so different
    // spellings of a name meet in the duplicate check.
    if (!step.empty() && step != ".") steps.emplace_back(step);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return steps;
}

std::string join(const std::vector<std::string>& steps, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += '/';
    out += steps[i];
  }
  return out;
}

// A link's target, taken from the folder the link sits in, must stay inside the package.
void check_link(const std::vector<std::string>& where, std::string_view target) {
  if (target.empty()) throw InstallError("a link in the package is empty");
  if (target.front() == '/') throw InstallError("a link in the package points to an absolute path");
  // Starts from the link's folder, so `where` must not be empty. For a link at lib/a/x, the target
  // "../b" resolves to lib/b.
  std::vector<std::string> resolved(where.begin(), where.end() - 1);
  while (!target.empty()) {
    auto slash = target.find('/');
    std::string_view step = target.substr(0, slash);
    if (step == "..") {
      // Checked at each step, so a target that leaves the package and comes back in is refused
      // too.
      if (resolved.empty()) throw InstallError("a link in the package points outside it");
      resolved.pop_back();
    } else if (!step.empty() && step != ".") {
      resolved.emplace_back(step);
    }
    if (slash == std::string_view::npos) break;
    target.remove_prefix(slash + 1);
  }
}

std::vector<Entry> read_archive(std::string_view archive) {
  std::vector<Entry> entries;
  std::set<std::string> names, links;
  std::size_t at = 0;
  bool ended = false;
  while (at + kBlock <= archive.size()) {
    std::string_view header = archive.substr(at, kBlock);
    at += kBlock;
    // The first all-zero block ends the archive, and what follows is not read. Running out of
    // blocks without one counts as cut short.
    if (header.find_first_not_of('\0') == std::string_view::npos) {
      ended = true;
      break;
    }
    if (field(header, 257, 5) != "ustar" || !checksum_matches(header))
      throw InstallError("the package's archive is malformed");
    const std::uint64_t size = octal(header, 124, 12);
    // A NUL type is the older tar spelling of a regular file.
    const char type = header[156] == '\0' ? '0' : header[156];
    // ustar splits long names: prefix "a/b" and name "c" make "a/b/c".
    std::string full(field(header, 345, 155));
    if (!full.empty()) full += '/';
    full += field(header, 0, 100);
    const auto steps = steps_of(full, "an entry of the package");
    if (type != '0' && type != '5' && type != '2')
      throw InstallError("the package holds an entry that is not a file, folder or link");
    // The loop condition keeps `at` within the archive, so the subtraction cannot wrap. Bounding
    // the size here also keeps the rounding below from overflowing.
    if (size > archive.size() - at || (type != '0' && size != 0))
      throw InstallError("the package's archive is malformed");
    if (steps.empty()) {
      if (type == '5') {  // the archive's own top folder, "./"
        at += (size + kBlock - 1) / kBlock * kBlock;
        continue;
      }
      throw InstallError("an entry of the package has no name");
    }
    // Nothing may be written through a link the package itself made.
    for (std::size_t i = 1; i < steps.size(); ++i)
      if (links.count(join(steps, i)))
        throw InstallError("an entry of the package lies beneath a link");
    Entry entry;
    entry.name = join(steps, steps.size());
    entry.type = type;
    // Drops set-id and sticky bits and write access for group and others: 0777 becomes 0755.
    entry.mode = static_cast<unsigned>(octal(header, 100, 8)) & 0755;
    if (type == '0') entry.data = archive.substr(at, size);
    if (type == '2') {
      entry.link = std::string(field(header, 157, 100));
      check_link(steps, entry.link);
      links.insert(entry.name);
    }
    // Only a folder may repeat a name; unpack deals with one that repeats the name of a file or
    // link.
    if (!names.insert(entry.name).second && type != '5')
      throw InstallError("the package names one entry twice");
    entries.push_back(std::move(entry));
    // Data is padded to whole blocks: 700 bytes advance by 1024, 512 by 512.
    at += (size + kBlock - 1) / kBlock * kBlock;
  }
  if (!ended) throw InstallError("the package's archive is cut short");
  return entries;
}

void write_file(const fs::path& path, std::string_view data, unsigned mode) {
  // O_EXCL refuses a path that already exists, so a file never overwrites an earlier entry. The
  // added 0600 asks for owner access whatever the package says.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode | 0600);
  if (fd < 0) throw InstallError("could not write " + path.filename().string());
  std::size_t written = 0;
  // write may take fewer bytes than asked or be interrupted by a signal, so it goes on from what
  // was written.
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      throw InstallError("could not write " + path.filename().string());
    }
    written += static_cast<std::size_t>(n);
  }
  // The file is closed even when fsync fails, so the descriptor does not leak; either failure
  // fails the install.
  const bool synced = ::fsync(fd) == 0;
  if (::close(fd) != 0 || !synced)
    throw InstallError("could not write " + path.filename().string());
}

void unpack(const std::vector<Entry>& entries, const fs::path& into) {
  for (const auto& entry : entries) {
    const fs::path path = into / entry.name;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) throw InstallError("could not create a folder of the package");
    if (entry.type == '5') {
      fs::create_directories(path, ec);
      // create_directories accepts an existing link to a folder, so a folder entry reusing a
      // link's name is caught by is_symlink.
      if (ec || fs::is_symlink(path))
        throw InstallError("could not create a folder of the package");
    } else if (entry.type == '2') {
      // symlink fails if the path exists, so a link cannot take the place of a folder made for
      // earlier entries.
      if (::symlink(entry.link.c_str(), path.c_str()) != 0)
        throw InstallError("could not create a link of the package");
    } else {
      write_file(path, entry.data, entry.mode);
    }
  }
}

// Syncing a folder makes the names and renames in it last through a crash. This is best effort:
// failures are ignored.
void fsync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

// canonical resolves the "current" link, so a program started through it is still found under
// root/versions/<version>/bin. A path of another shape gives nullopt.
std::optional<fs::path> install_root_of(const fs::path& executable) {
  std::error_code ec;
  const fs::path real = fs::canonical(executable, ec);
  if (ec) return std::nullopt;
  const fs::path bin = real.parent_path();
  const fs::path version = bin.parent_path();
  const fs::path versions = version.parent_path();
  if (real.filename() != fs::path(kProgramInPackage).filename() || bin.filename() != "bin" ||
      versions.filename() != "versions" || !is_folder_safe_version(version.filename().string()))
    return std::nullopt;
  return versions.parent_path();
}

// Goes through the "current" link, so the path stays the same across updates.
fs::path stable_program(const fs::path& root) { return root / "current" / kProgramInPackage; }

// The leading digit rules out "..", and names that could clash with the dot-prefixed staging
// folder; slashes are refused as well.
bool is_folder_safe_version(std::string_view version) {
  if (version.empty() || version.size() > 64 || version.front() < '0' || version.front() > '9')
    return false;
  for (char c : version) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    c == '.' || c == '-' || c == '+';
    if (!ok) return false;
  }
  return true;
}

void install_package(const fs::path& root, std::string_view version, std::string_view archive) {
  if (!is_folder_safe_version(version))
    throw InstallError("the update's version cannot name a folder");
  // Everything is checked before the first byte is written.
  const auto entries = read_archive(archive);
  // The program must be a regular file its owner may execute; a link of that name does not count.
  bool has_program = false;
  for (const auto& entry : entries)
    if (entry.name == kProgramInPackage && entry.type == '0' && (entry.mode & 0100))
      has_program = true;
  if (!has_program) throw InstallError("the package holds no program");

  const fs::path versions = root / "versions";
  const fs::path target = versions / std::string(version);
  const fs::path current = root / "current";
  std::error_code ec;
  // Without this check, the folder now in use would be deleted further down to make room for the
  // new one.
  if (fs::is_symlink(current, ec) &&
      fs::read_symlink(current, ec) == fs::path("versions") / target.filename())
    throw InstallError("this version is already the current one");

  fs::create_directories(versions, ec);
  if (ec) throw InstallError("could not create the versions folder");
  // Staging sits beside the target so that the rename stays within one file system. Leftovers of
  // an interrupted install are cleared first.
  const fs::path staging = versions / ("." + std::string(version) + ".staging");
  fs::remove_all(staging, ec);
  try {
    fs::create_directory(staging);
    unpack(entries, staging);
    fsync_folder(staging);
    // An earlier install of this version that was never made current is replaced.
    fs::remove_all(target);
    fs::rename(staging, target);
    fsync_folder(versions);
    const fs::path next = root / ".current.next";
    fs::remove(next, ec);
    // The relative target keeps the link valid if the root is moved.
    fs::create_symlink(fs::path("versions") / target.filename(), next);
    // rename replaces the old link in one step, so there is no moment without a "current".
    fs::rename(next, current);
    fsync_folder(root);
  } catch (const fs::filesystem_error& e) {
    fs::remove_all(staging, ec);
    throw InstallError(std::string("could not install the package: ") + e.code().message());
  } catch (...) {
    // InstallError from unpack passes through unchanged once the staging folder is gone; the
    // error_code keeps the clean-up from throwing over it.
    fs::remove_all(staging, ec);
    throw;
  }
}

}  // namespace qm::shell
