// quillmote-lottie run as a process on every corpus file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/json/value.h"
#include "engine/testing/public_corpus.h"

namespace {

namespace fs = std::filesystem;
using qm::json::Value;

// The status stays -1 when the process could not be started or did not exit normally, which
// matches none of the tool's own codes.
struct Outcome {
  int status = -1;
  std::string out;
};

// Wraps a string in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Only the tool path is quoted here; callers quote their own file names. Standard error is
// discarded, so out holds standard output alone.
Outcome run(const std::string& args) {
  Outcome r;
  std::string command = quote(QM_TOOL) + " " + args + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  std::array<char, 65536> buffer;
  std::size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) r.out.append(buffer.data(), n);
  // The output has been read to its end by now; closing the pipe earlier could stop a tool that is
  // still writing and change its status.
  int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Sorted because directory iteration has no fixed order, so runs visit the files alike.
std::vector<fs::path> corpus() {
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(qm::test_corpus::dir()))
    if (entry.is_regular_file() && entry.path().extension() == ".json") out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(QuillmoteLottie, ChecksNormalizesAndReadsValuesOnEveryCorpusFile) {
  QM_REQUIRE_CORPUS();
  std::vector<fs::path> files = corpus();
  // Keeps the test from passing on an empty or nearly empty corpus.
  ASSERT_GT(files.size(), 100u);
  int accepted = 0, values = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    Outcome check = run("check " + quote(file.string()));
    ASSERT_TRUE(check.status == 0 || check.status == 1) << "status " << check.status;
    ASSERT_FALSE(check.out.empty());
    Outcome normalized = run("normalize " + quote(file.string()));
    // Both commands go through the same import, so they must agree on which files are refused.
    EXPECT_EQ(normalized.status, check.status);
    if (check.status != 0) {
      EXPECT_EQ(check.out, "Import failed: please select a valid Lottie JSON file\n");
      continue;
    }
    ++accepted;
    // rfind with position 0 can match only at the start, so this is a prefix test; labels may
    // follow the notice.
    EXPECT_EQ(check.out.rfind("Imported successfully", 0), 0u) << check.out;
    qm::json::ParseResult doc = qm::json::parse(normalized.out);
    ASSERT_TRUE(doc.ok()) << doc.error->message;
    // The first layer with a static or animated position: its value at frame 0 is a list.
    for (const Value& layer : doc.value["layers"].items()) {
      // A list in "k" is either a static position or its keyframes; layers without an integer id
      // cannot be addressed by the command.
      if (!layer["ind"].is_integer() || !layer["ks"]["p"]["k"].is_array()) continue;
      Outcome value =
          run("value " + quote(file.string()) + " " + qm::json::write(layer["ind"]) + " p 0");
      if (value.status != 0) break;  // e.g. split position: no animatable property there
      qm::json::ParseResult list = qm::json::parse(value.out);
      ASSERT_TRUE(list.ok()) << value.out;
      EXPECT_TRUE(list.value.is_array());
      ++values;
      break;
    }
  }
  // These floors catch a run in which nearly all files are refused or no position is ever read.
  EXPECT_GT(accepted, 100);
  EXPECT_GT(values, 50);
}

TEST(QuillmoteLottie, ValueFollowsTheKeys) {
  fs::path file = fs::temp_directory_path() / "quillmote-lottie-value-test.json";
  {
    // The inner scope closes the stream, so the text is on disk before the tool opens the file.
    std::ofstream out(file);
    out << R"({"v":"5","fr":30,"ip":0,"op":20,"w":100,"h":100,"layers":[{"ind":3,"ty":4,"ks":{
      "o":{"a":1,"k":[{"t":0,"s":[0]},{"t":10,"s":[100]}]},
      "p":{"a":0,"k":[5,6,0]}},"shapes":[{"ty":"gr","it":[{"ty":"sh","ks":{"a":0,"k":{"v":[[0,0],[1,1]],"i":[[0,0],[0,0]],"o":[[0,0],[0,0]],"c":false}}},{"ty":"tr"}]}]}]})";
  }
  std::string f = quote(file.string());
  // Frame 5 lies halfway between the keys at 0 and 10, so opacity is halfway between 0 and 100.
  EXPECT_EQ(run("value " + f + " 3 o 5").out, "[50]\n");
  // Past the last key its value holds.
  EXPECT_EQ(run("value " + f + " 3 o 12").out, "[100]\n");
  EXPECT_EQ(run("value " + f + " 3 p 0").out, "[5,6,0]\n");
  // The shape is rebuilt on output, so its members come in the order i, o, v, c and not as in the
  // file.
  EXPECT_EQ(run("value " + f + " 3 shapes.0.it.0.ks 0").out,
            R"([{"i":[[0,0],[0,0]],"o":[[0,0],[0,0]],"v":[[0,0],[1,1]],"c":false}])"
            "\n");
  EXPECT_EQ(run("value " + f + " 4 o 0").status, 1);  // no such layer
  // The temporary stream truncates the file and closes at the end of this statement, before the
  // next run.
  std::ofstream(file)
      << R"({"v":"5","fr":30,"ip":0,"op":20,"w":100,"h":100,"layers":[{"ind":1,"ty":5,"ks":{},
    "t":{"d":{"k":[{"s":{"t":"Hi","s":10,"f":"A"},"t":0},{"s":{"t":"Yo","s":30,"f":"A"},"t":10}]},"p":{},"a":[]}}]})";
  qm::json::ParseResult doc = qm::json::parse(run("value " + f + " 1 t.d 5").out);
  ASSERT_TRUE(doc.ok());
  // At frame 5 the text still comes from the first key, while the size is interpolated: 10 + (30 -
  // 10) * 5 / 10 = 20.
  EXPECT_EQ(doc.value[0]["t"].as_string(), "Hi");
  EXPECT_EQ(doc.value[0]["s"].as_number(), 20);
  EXPECT_EQ(run("value " + f + " 3 nope 0").status, 1);  // no such property
  // This and the next call fail on argument checks made before the import, hence 2 and not 1.
  EXPECT_EQ(run("value " + f + " x o 0").status, 2);     // not an id
  EXPECT_EQ(run("value " + f + " 3 o soon").status, 2);  // not a frame
  EXPECT_EQ(run("frobnicate " + f).status, 2);
  fs::remove(file);
}

TEST(QuillmoteLottie, RefusesWhatIsNotLottieJson) {
  fs::path file = fs::temp_directory_path() / "quillmote-lottie-refuse-test.json";
  // Truncated JSON, a composition of zero width and an empty file must all give the same notice.
  for (const char* text :
       {"{\"layers\": [", "{\"layers\":[],\"fr\":30,\"op\":10,\"w\":0,\"h\":5}", ""}) {
    std::ofstream(file) << text;
    Outcome check = run("check " + quote(file.string()));
    EXPECT_EQ(check.status, 1) << text;
    EXPECT_EQ(check.out, "Import failed: please select a valid Lottie JSON file\n");
  }
  // The file still holds the loop's last text, the empty one; zh loads no table, so the built-in
  // notice appears.
  EXPECT_EQ(run("--locale zh check " + quote(file.string())).out,
            "导入失败：请选择有效的 Lottie JSON 文件\n");
  fs::remove(file);
  // Only the status is checked: an unreadable file is reported on standard error, which run
  // discards.
  EXPECT_EQ(
      run("check " + quote((fs::temp_directory_path() / "does-not-exist.json").string())).status,
      1);
}

}  // namespace
