// Naming of downloaded files: base name only, numbered instead of replacing, reserved
// exclusively in the folder.
#include "shell/downloads.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using qm::shell::download_base_name;
using qm::shell::numbered_name;
using qm::shell::reserve_download_path;

TEST(DownloadName, ReducesToABaseName) {
  // Both slash and backslash separate folders, so only what follows the last of either counts. If
  // that is empty, "." or "..", the name becomes "download": "dir/sub/" leaves nothing after its
  // final slash. Control characters turn into underscores and trailing spaces go.
  const struct {
    const char* given;
    const char* base;
  } cases[] = {
      {"clip.mp4", "clip.mp4"},
      {"../../.bashrc", ".bashrc"},
      {"/etc/passwd", "passwd"},
      {"C:\\Users\\me\\anim.json", "anim.json"},
      {"dir/sub/", "download"},
      {"", "download"},
      {".", "download"},
      {"..", "download"},
      {"a/..", "download"},
      {"tab\there.gif", "tab_here.gif"},
      {"line\nbreak.png", "line_break.png"},
      {"spaces.json   ", "spaces.json"},
      {"项目.lottie", "项目.lottie"},
  };
  for (const auto& c : cases) EXPECT_EQ(download_base_name(c.given), c.base) << c.given;
}

TEST(DownloadName, LongNamesKeepTheirExtension) {
  // 400 letters plus the 7 bytes of ".lottie" make 407, over the limit of 200, so the cut has to
  // come out of the stem and leave at most 193 letters.
  const std::string name = download_base_name(std::string(400, 'x') + ".lottie");
  EXPECT_LE(name.size(), 200u);
  EXPECT_TRUE(name.ends_with("x.lottie"));
}

TEST(DownloadName, NumbersGoBeforeTheExtension) {
  // Number 1 stands for the plain name. The number goes before the last dot only, so
  // "frames.png.zip" keeps just ".zip" behind it, and a dot that opens the name starts no
  // extension.
  const struct {
    const char* base;
    int n;
    const char* name;
  } cases[] = {
      {"clip.mp4", 1, "clip.mp4"},       {"clip.mp4", 2, "clip (2).mp4"},
      {"clip.mp4", 13, "clip (13).mp4"}, {"frames.png.zip", 3, "frames.png (3).zip"},
      {"README", 2, "README (2)"},       {".hidden", 2, ".hidden (2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(numbered_name(c.base, c.n), c.name) << c.base << " " << c.n;
}

class DownloadFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep test processes running side by side out of each other's
    // folders. The folder is removed here but not created, so tests that reserve a path straight
    // away also need reserve_download_path to create it.
    dir = fs::temp_directory_path() /
          ("qm-downloads-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(DownloadFolder, NeverReplacesAnExistingFile) {
  fs::create_directories(dir);
  std::ofstream(dir / "anim.json") << "keep me";
  // With the plain name and number 2 both taken, the search has to go on to 3.
  std::ofstream(dir / "anim (2).json") << "and me";
  const auto path = reserve_download_path(dir, "exports/anim.json");
  ASSERT_TRUE(path);
  EXPECT_EQ(path->filename(), "anim (3).json");
  std::ifstream first(dir / "anim.json");
  std::string text;
  std::getline(first, text);
  EXPECT_EQ(text, "keep me");
}

TEST_F(DownloadFolder, TwoDownloadsOfOneNameGetTwoFiles) {
  const auto a = reserve_download_path(dir, "clip.gif");
  const auto b = reserve_download_path(dir, "clip.gif");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->filename(), "clip.gif");
  EXPECT_EQ(b->filename(), "clip (2).gif");
  // Reserving creates the file, not just a name. That is how the second call finds "clip.gif"
  // taken although nothing was written to it in between.
  EXPECT_TRUE(fs::exists(*a) && fs::exists(*b));
  EXPECT_EQ(a->parent_path(), dir);
}

TEST_F(DownloadFolder, StaysInsideTheFolder) {
  const auto path = reserve_download_path(dir, "../../escape.txt");
  ASSERT_TRUE(path);
  EXPECT_EQ(path->parent_path(), dir);
  EXPECT_FALSE(fs::exists(dir.parent_path() / "escape.txt"));
}
