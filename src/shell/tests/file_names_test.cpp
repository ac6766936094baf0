// Reducing page-given file names: only a base name survives, and what is left empty becomes
// the caller's fallback.
#include "shell/file_names.h"

#include <gtest/gtest.h>

using qm::shell::plain_file_name;

TEST(PlainFileName, KeepsOnlyTheBaseName) {
  const struct {
    const char* given;
    const char* fallback;
    const char* name;
  } cases[] = {
      {"anim.json", "untitled.json", "anim.json"},
      {"/home/someone/.config/autostart/x.desktop", "untitled.json", "x.desktop"},
      {"../../anim.json", "untitled.json", "anim.json"},
      {"C:\\Users\\me\\anim.json", "untitled.json", "anim.json"},
      {"exports/", "untitled.json", "untitled.json"},
      {"/", "untitled.gif", "untitled.gif"},
      {"..", "untitled.json", "untitled.json"},
      {"a/.", "untitled.json", "untitled.json"},
      {"   ", "clip.mp4", "clip.mp4"},
      {"new\nline.json", "untitled.json", "new_line.json"},
      {"动画.json", "untitled.json", "动画.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_file_name(c.given, c.fallback), c.name) << c.given;
}

TEST(PlainFileName, ShortensLongNamesInsideAUtf8Sequence) {
  // 67 three-byte characters are 201 bytes: the cut falls inside the last one.
  std::string stem;
  for (int i = 0; i < 67; ++i) stem += "动";
  const std::string name = plain_file_name(stem + ".json", "untitled.json");
  EXPECT_LE(name.size(), 200u);
  EXPECT_TRUE(name.ends_with("动.json")) << name;
  EXPECT_EQ((name.size() - 5) % 3, 0u) << "a character was cut in half";
}
