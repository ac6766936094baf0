// The motion-design guidance documents in the asset table: the program serves the files of
// assets/skills/ under "/skills/", as Markdown, unchanged. The table here is packed from the
// assets folder the way the desktop program's is (the web build copies the same files).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/asset_table.h"

namespace {

std::string sourceFile(const std::string& relative) {
  std::ifstream in(std::filesystem::path(QM_SOURCE_DIR) / relative, std::ios::binary);
  EXPECT_TRUE(in.good()) << relative;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const std::vector<std::string> kSkillPaths = {
    "/skills/quillmote-motion-design/SKILL.md",
    "/skills/quillmote-motion-design/references/direction.md",
    "/skills/quillmote-motion-design/references/recipes.md",
    "/skills/quillmote-motion-design/references/review.md",
    "/skills/quillmote-motion-design/references/timing.md",
    "/skills/quillmote-playful-animation/SKILL.md",
    "/skills/quillmote-pseudo-3d/SKILL.md",
};

TEST(SkillsAssets, ServesTheSevenGuidanceDocuments) {
  const auto& table = qm::shell::compiled_assets();
  std::vector<std::string> served;
  for (const auto& entry : table.entries())
    if (std::string_view(entry.path).starts_with("/skills/")) served.emplace_back(entry.path);
  EXPECT_EQ(served, kSkillPaths);  // sorted by path, nothing else under /skills/

  for (const auto& path : kSkillPaths) {
    SCOPED_TRACE(path);
    const auto* entry = table.find(path);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->mime, "text/markdown; charset=utf-8");
    const auto bytes = table.read(*entry);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE(*bytes == sourceFile("assets" + path));
  }
}

TEST(SkillsAssets, UrlPathsReachTheDocuments) {
  const auto path = qm::shell::asset_path_for_url_path("/skills/quillmote-pseudo-3d/SKILL.md?v=1",
                                                       "desktop.html");
  ASSERT_TRUE(path.has_value());
  EXPECT_NE(qm::shell::compiled_assets().find(*path), nullptr);
}

}  // namespace
