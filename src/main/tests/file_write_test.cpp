// Writing a chosen file: new and replaced files get their bytes, a failure leaves the old file
// and no stray file behind.
#include "main/file_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "main/tests/temp_files.h"

namespace fs = std::filesystem;
using qm::write_file_replacing;

namespace {
struct TempDir : qm::testing::TempDir {
  TempDir() : qm::testing::TempDir("qm-write") {}
};

std::string read(const fs::path& file) { return qm::testing::read_file(file); }

// Counts the direct entries, so a leftover temporary file shows up without its name being known.
std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}
}  // namespace

TEST(WriteFile, NewAndReplacedFilesHoldExactlyTheBytes) {
  TempDir dir;
  const fs::path file = dir.path / "anim.json";
  // The length is given because the first byte is NUL, which would end a plain C string: 3 bytes,
  // 7 of JSON and CR LF make 12.
  const std::string binary("\0\x01\xff{\"v\":1}\r\n", 12);
  EXPECT_EQ(write_file_replacing(file, binary), "");
  EXPECT_EQ(read(file), binary);
  // Shorter contents and then empty ones: old bytes must not remain at the end.
  EXPECT_EQ(write_file_replacing(file, "short"), "");
  EXPECT_EQ(read(file), "short");
  EXPECT_EQ(write_file_replacing(file, ""), "");
  EXPECT_EQ(read(file), "");
  EXPECT_EQ(entries(dir.path), 1u) << "a temporary file was left behind";
}

TEST(WriteFile, AReplacedFileKeepsItsPermissionsAndALinkStaysALink) {
  TempDir dir;
  const fs::path file = dir.path / "shared.json";
  std::ofstream(file) << "old";
  // chmod sets the mode exactly, whatever the umask, so a kept mode can be told from one a new
  // file would get.
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  const fs::path link = dir.path / "link.json";
  fs::create_symlink(file, link);

  // Written through the link: the target gets the bytes and the link itself must survive, which a
  // plain rename over the link would not allow.
  EXPECT_EQ(write_file_replacing(link, "new"), "");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read(file), "new");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(WriteFile, FailuresGiveTheReasonAndLeaveNothingBehind) {
  TempDir dir;
  std::ofstream(dir.path / "plain") << "x";
  fs::create_directory(dir.path / "folder");
  const struct {
    fs::path target;
    const char* reason;
  } cases[] = {
      {dir.path / "missing" / "anim.json", "No such file or directory"},
      {dir.path / "plain" / "anim.json", "Not a directory"},
      {dir.path / "folder", "Is a directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_file_replacing(c.target, "{}"), c.reason) << c.target;
  EXPECT_EQ(read(dir.path / "plain"), "x");
  // Just `plain` and `folder` remain, so neither a temporary file nor the missing folder was
  // created.
  EXPECT_EQ(entries(dir.path), 2u);
  EXPECT_EQ(entries(dir.path / "folder"), 0u);
}
