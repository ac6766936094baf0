// The asset table as the build packs it, here from tests/fixtures: lookups, decompression,
// content types, and the URL-to-path mapping the app:// scheme uses.
#include "shell/asset_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Reads in binary mode so the bytes compare exactly. A file that cannot be opened gives an empty
// string, not an error.
std::string fixture(const std::string& relative) {
  std::ifstream in(std::filesystem::path(QM_FIXTURE_DIR) / relative, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

using qm::shell::compiled_assets;

// The list is exact, so a file added to the fixtures needs its line here. The order is by byte
// value: '_' (0x5F) sorts before 'a' (0x61), which puts /_redirects first.
TEST(AssetTable, HoldsEveryFixtureFileSortedByPath) {
  const auto entries = compiled_assets().entries();
  std::vector<std::string> paths;
  for (const auto& e : entries) paths.emplace_back(e.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/_redirects", "/assets/app.js", "/assets/engine.wasm",
                                             "/brand/logo.svg", "/desktop.html",
                                             "/skills/with space/guide.md"}));
}

// The files come from two roots, web and extra, and the table path is the file's path without its
// root. The recorded size must equal the decompressed length.
TEST(AssetTable, DecompressesToTheOriginalBytes) {
  const struct {
    const char* path;
    const char* file;
  } cases[] = {
      {"/desktop.html", "web/desktop.html"},
      {"/assets/app.js", "web/assets/app.js"},
      {"/assets/engine.wasm", "web/assets/engine.wasm"},
      {"/skills/with space/guide.md", "web/skills/with space/guide.md"},
      {"/brand/logo.svg", "extra/brand/logo.svg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto* entry = compiled_assets().find(c.path);
    ASSERT_NE(entry, nullptr);
    const auto bytes = compiled_assets().read(*entry);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, fixture(c.file));
    EXPECT_EQ(entry->size, bytes->size());
  }
}

// The page is recognised by its content: the packed copy must contain the word "fixture".
TEST(AssetTable, FirstRootWinsOverLaterOnes) {
  const auto* entry = compiled_assets().find("/desktop.html");
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(compiled_assets().read(*entry)->find("fixture"), std::string::npos);
}

// The comparison is strict, so the guide has to stay long or repetitive enough to shrink.
TEST(AssetTable, StoresCompressedData) {
  const auto* entry = compiled_assets().find("/skills/with space/guide.md");
  ASSERT_NE(entry, nullptr);
  EXPECT_LT(entry->compressed_size, entry->size);
}

TEST(AssetTable, ContentTypes) {
  const struct {
    const char* path;
    const char* mime;
  } cases[] = {
      {"/desktop.html", "text/html; charset=utf-8"},
      {"/assets/app.js", "text/javascript; charset=utf-8"},
      {"/assets/engine.wasm", "application/wasm"},
      {"/brand/logo.svg", "image/svg+xml"},
      {"/_redirects", "text/plain; charset=utf-8"},
      {"/skills/with space/guide.md", "text/markdown; charset=utf-8"},
  };
  for (const auto& c : cases) {
    const auto* entry = compiled_assets().find(c.path);
    ASSERT_NE(entry, nullptr) << c.path;
    EXPECT_STREQ(entry->mime, c.mime) << c.path;
  }
}

// Lookup is exact: case matters, the leading slash is required and folders have no entry. "/" is
// not found either, because turning it into a page is the work of asset_path_for_url_path.
TEST(AssetTable, UnknownPathsAreNotFound) {
  for (const char* path :
       {"/", "", "/assets", "/assets/", "/desktop.htm", "/DESKTOP.HTML", "desktop.html", "/zzz"})
    EXPECT_EQ(compiled_assets().find(path), nullptr) << path;
}

TEST(AssetTable, CorruptDataIsRefused) {
  // The text is 21 bytes long. Entry /a covers it exactly and must fail in decompression; entry /b
  // starts at 5 and would end at 26, so it must fail on its range.
  const std::string blob = "definitely not brotli";
  const qm::shell::AssetEntry entries[] = {
      {"/a", "text/plain", 0, blob.size(), 100},
      {"/b", "text/plain", 5, blob.size(), 10},  // runs past the blob
  };
  const qm::shell::AssetTable table(entries, blob);
  EXPECT_FALSE(table.read(entries[0]).has_value());
  EXPECT_FALSE(table.read(entries[1]).has_value());
}

TEST(AssetTable, WrongRecordedSizeIsRefused) {
  const auto* real = compiled_assets().find("/assets/app.js");
  ASSERT_NE(real, nullptr);
  // Only the recorded size changes, by one in each direction, while the compressed bytes stay
  // valid. This shows that read demands an exact match, neither cutting the output short nor
  // accepting less than promised.
  for (std::uint64_t size : {real->size - 1, real->size + 1}) {
    qm::shell::AssetEntry changed = *real;
    changed.size = size;
    EXPECT_FALSE(compiled_assets().read(changed).has_value()) << size;
  }
}

TEST(AssetUrlPath, MapsUrlPathsToTablePaths) {
  using qm::shell::asset_path_for_url_path;
  // An empty path and "/" give the default page, and query and fragment are cut off. Escapes are
  // decoded to bytes, so %E4%B8%AD becomes the three bytes of one UTF-8 character. Dot segments
  // must be refused after decoding too, as %2e%2e turns into "..". Also refused are malformed or
  // cut escapes, a decoded NUL, a backslash and a path without a leading slash.
  const struct {
    const char* url;
    std::optional<std::string> path;
  } cases[] = {
      {"/", "/desktop.html"},
      {"", "/desktop.html"},
      {"/desktop.html", "/desktop.html"},
      {"/desktop.html?x=1#top", "/desktop.html"},
      {"/skills/with%20space/guide.md", "/skills/with space/guide.md"},
      {"/assets/%E4%B8%AD.js", "/assets/\xE4\xB8\xAD.js"},
      {"/../etc/passwd", std::nullopt},
      {"/assets/%2e%2e/x", std::nullopt},
      {"/a/./b", std::nullopt},
      {"/bad%zz", std::nullopt},
      {"/cut%2", std::nullopt},
      {"/nul%00byte", std::nullopt},
      {"/back\\slash", std::nullopt},
      {"relative", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(asset_path_for_url_path(c.url, "desktop.html"), c.path) << c.url;
}

}  // namespace
