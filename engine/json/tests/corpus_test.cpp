// Every public animation in the corpus must read, write and read again to
// the same value, and writing must be stable (write(parse(write(x))) ==
// write(x)). The byte-exact comparison with JavaScript is json_crosscheck.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/json/value.h"
#include "engine/testing/public_corpus.h"

namespace qm::json {
namespace {

// Gathers the .json files below the corpus directory and checks that each survives a round trip
// through the parser and both writers. collect() walks the tree, read() loads a file whole, and
// the test compares values and compact text.
void collect(const std::string& dir, std::vector<std::string>& out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    // Without this the walk would recurse into the same directory forever.
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      collect(path, out);
    else if (name.size() > 5 && name.substr(name.size() - 5) == ".json")
      out.push_back(path);
  }
  closedir(d);
}

std::string read(const std::string& path) {
  std::string out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // An unreadable file gives empty text, which parse() rejects, so the test fails and names the
  // path.
  if (!f) return out;
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

TEST(Corpus, EveryFileRoundTrips) {
  QM_REQUIRE_CORPUS();
  std::vector<std::string> files;
  collect(test_corpus::dir(), files);
  // Guards against passing on an empty or misplaced corpus, where the loop would check nothing.
  ASSERT_GT(files.size(), 50u) << "too few files under " << test_corpus::dir();
  for (const std::string& path : files) {
    std::string text = read(path);
    ParseResult first = parse(text);
    ASSERT_TRUE(first.ok()) << path << ": " << first.error->message;
    std::string compact = write(first.value);
    std::string pretty = first.value.dump(2);
    ParseResult again = parse(compact);
    ASSERT_TRUE(again.ok()) << path;
    EXPECT_TRUE(again.value == first.value) << path;
    EXPECT_EQ(write(again.value), compact) << path;
    ParseResult from_pretty = parse(pretty);
    ASSERT_TRUE(from_pretty.ok()) << path;
    // Indentation must change only whitespace, so the pretty form has to lead back to the same
    // compact text.
    EXPECT_EQ(write(from_pretty.value), compact) << path;
    EXPECT_GE(pretty.size(), compact.size());
  }
}

}  // namespace
}  // namespace qm::json
