// The folder a headless agent server works on: its project files (Lottie .json and .lottie),
// what each looked like on disk when it was last read or written, and atomic writes (a temporary
// file beside the target, flushed to the disk, then renamed over it), so a crash at any moment
// leaves every file at its old or its new content.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::mcp::headless {

// What identifies one version of a file on disk. Two reads that give equal stamps saw the same
// file, unless someone rewrote it in place within the file system's time granularity and kept
// its size; a writer that replaces the file (as editors and this server do) always changes it.
struct FileStamp {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modified_ns = 0, changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

enum class FileFormat { json, lottie };

class ProjectFolder {
 public:
  explicit ProjectFolder(std::filesystem::path dir) : dir_(std::move(dir)) {}

  const std::filesystem::path& dir() const { return dir_; }

  // The project files, sorted by name: regular files ending ".json" or ".lottie" (any case),
  // not hidden (a leading dot is how the temporary files of a write are named).
  std::vector<std::string> list() const;

  // True when `name` is a plain file name of a project file in this folder (no separators, no
  // "..", the right extension); project ids come from agents, so they never reach the file
  // system unchecked.
  static bool valid_name(std::string_view name);
  static std::optional<FileFormat> format_of(std::string_view name);

  // The current stamp of a file; none when it does not exist (or is not a regular file).
  std::optional<FileStamp> stamp(std::string_view name) const;

  // Reads a whole file and its stamp as of the read.
  struct Read {
    std::string bytes;
    FileStamp stamp;
  };
  std::optional<Read> read(std::string_view name, std::string& error) const;

  // Writes `bytes` as the file `name`, atomically. With `must_not_exist`, refuses (false,
  // `error` says so) when the file exists; the check and the rename are then one step
  // (the new file is linked in place, which fails when the name is taken). Returns the new
  // stamp through `stamp`.
  bool write(std::string_view name, std::string_view bytes, bool must_not_exist, FileStamp& stamp,
             std::string& error) const;

  // A file name not yet taken: `stem` + extension, else `stem 2` + extension, and so on. The
  // stem is made safe for a file name first (separators and control characters become "-").
  std::string unused_name(std::string_view stem, std::string_view extension) const;

 private:
  std::filesystem::path dir_;
};

}  // namespace qm::mcp::headless
