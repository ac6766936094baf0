// The public corpus of Lottie files: every animation is accepted, repairing it
// twice changes nothing more, and whatever the editor does not know comes out
// exactly as it went in.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "engine/model/acceptance.h"
#include "engine/model/lottie_writer.h"
#include "engine/model/tests/model_test_support.h"
#include "engine/model/tracks.h"
#include "engine/model/unsupported.h"
#include "engine/testing/public_corpus.h"

namespace qm::model {
namespace {

namespace fs = std::filesystem;
using testing::readText;

std::vector<fs::path> corpusFiles(const std::string& under = "") {
  std::vector<fs::path> out;
  fs::path root = fs::path(test_corpus::dir()) / under;
  if (!fs::exists(root)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file() && entry.path().extension() == ".json") out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

bool isInvalidSet(const fs::path& p) {
  return p.string().find("lottie-spec/invalid/") != std::string::npos;
}
// Data files shipped beside the animations (footage for expressions), not animations.
bool isFootage(const fs::path& p) { return p.string().find("/footage/") != std::string::npos; }

// Whether `out` holds everything `in` held: the same members in the same order
// with the same values, allowing only what repair adds: an `a` flag beside a
// `k`, a keyframe's missing start value, a new layer id, the root's `ip` and
// `assets`. On failure `why` says where, built while unwinding.
bool preserved(const Value& in, const Value& out, std::string& why, int depth = 0,
               bool inKeyList = false) {
  auto fail = [&](std::string_view key, const char* what) {
    why = "." + std::string(key) + " " + what;
    return false;
  };
  if (in.is_object()) {
    if (!out.is_object()) return fail("", "is no longer an object");
    std::size_t j = 0;
    for (const Member& m : in.members()) {
      std::size_t at = out.index_of(m.name());
      if (at == Value::npos) return fail(m.name(), "was dropped");
      if (at < j) return fail(m.name(), "moved");
      j = at;
      if (m.name() == "ind") continue;
      if (!preserved(m.value, out.member(at).value, why, depth + 1, m.name() == "k")) {
        why = "." + std::string(m.name()) + why;
        return false;
      }
    }
    for (const Member& m : out.members()) {
      if (in.contains(m.name())) continue;
      bool allowed = (m.name() == "a" && in.contains("k")) || (m.name() == "s" && inKeyList) ||
                     m.name() == "ind" ||
                     (depth == 0 && (m.name() == "ip" || m.name() == "assets"));
      if (!allowed) return fail(m.name(), "was added");
    }
    return true;
  }
  if (in.is_array()) {
    if (!out.is_array() || out.size() != in.size()) return fail("", "changed length");
    for (std::size_t i = 0; i < in.size(); ++i)
      if (!preserved(in[i], out[i], why, depth + 1, inKeyList)) {
        why = "." + std::to_string(i) + why;
        return false;
      }
    return true;
  }
  if (!(in == out)) return fail("", "changed value");
  return true;
}

// Every test here reads the corpus.
class Corpus : public ::testing::Test {
 protected:
  void SetUp() override { QM_REQUIRE_CORPUS(); }
};

TEST_F(Corpus, IsThere) {
  EXPECT_GT(corpusFiles().size(), 100u) << "too few files under " << test_corpus::dir();
}

TEST_F(Corpus, EveryAnimationIsAcceptedAndKeepsWhatTheEditorDoesNotKnow) {
  int checked = 0;
  for (const fs::path& file : corpusFiles()) {
    if (isInvalidSet(file) || isFootage(file)) continue;
    SCOPED_TRACE(file.string());
    json::ParseResult parsed = json::parse(readText(file.string()));
    ASSERT_TRUE(parsed.ok()) << parsed.error->message;
    LottieImport imported = importLottieValue(parsed.value);
    ASSERT_TRUE(imported.ok()) << imported.detail;
    EXPECT_FALSE(imported.notice.empty());

    // Compare without the assets pruning removes (images nothing refers to).
    Value original = parsed.value;
    const Value& kept = (*imported.project)["assets"];
    if (original["assets"].is_array() && kept.size() != original["assets"].size()) {
      std::vector<Value> survivors;
      for (const Value& asset : original["assets"].items())
        for (const Value& k : kept.items())
          if (k["id"] == asset["id"]) survivors.push_back(asset);
      original = original.set("assets", Value::array(std::move(survivors)));
    }
    std::string why;
    Value written = json::parse(writeLottie(*imported.project)).value;
    EXPECT_TRUE(preserved(original, written, why)) << "root" << why;

    // Normalizing the written file changes nothing.
    LottieImport again = importLottieText(writeLottie(*imported.project));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(writeLottie(*again.project), writeLottie(*imported.project));
    EXPECT_EQ(again.labels, imported.labels);

    // Reading every layer's tracks never fails on real content.
    for (const Value& layer : (*imported.project)["layers"].items()) (void)trackList(layer);
    ++checked;
  }
  EXPECT_GT(checked, 100);
}

TEST_F(Corpus, UnknownLayerKindsAndShapeItemsComeOutUnchanged) {
  for (const char* name :
       {"lottie-spec/valid/unknown-layer.json", "lottie-spec/valid/unknown-shape.json"}) {
    SCOPED_TRACE(name);
    Value original = json::parse(readText(test_corpus::dir() + "/" + name)).value;
    LottieImport imported = importLottieValue(original);
    ASSERT_TRUE(imported.ok());
    Value written = json::parse(writeLottie(*imported.project)).value;
    EXPECT_TRUE(written["layers"] == original["layers"]);
  }
}

TEST_F(Corpus, TheInvalidSetIsRefusedOrRepairedWithAMessage) {
  std::vector<fs::path> invalid = corpusFiles("lottie-spec/invalid");
  ASSERT_FALSE(invalid.empty());
  for (const fs::path& file : invalid) {
    SCOPED_TRACE(file.string());
    LottieImport imported = importLottieText(readText(file.string()));
    EXPECT_FALSE(imported.notice.empty());
    if (imported.ok()) {
      // Repaired: the result is a document the editor relies on.
      EXPECT_TRUE(isLottieProject(*imported.project));
      EXPECT_TRUE((*imported.project)["ip"].is_number());
      EXPECT_TRUE((*imported.project)["assets"].is_array());
    } else {
      EXPECT_EQ(imported.notice, importRefusalMessage());
    }
  }
}

TEST_F(Corpus, TruncatedFilesAreRefusedNotCrashed) {
  // Every corpus file cut short at a few places: never a crash, always the refusal.
  int cut = 0;
  for (const fs::path& file : corpusFiles("lottie-spec")) {
    std::string text = readText(file.string());
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    for (std::size_t n : {text.size() / 3, text.size() / 2, text.size() - 1}) {
      LottieImport imported = importLottieText(std::string_view(text).substr(0, n));
      EXPECT_FALSE(imported.ok()) << file << " cut at " << n;
      EXPECT_EQ(imported.notice, importRefusalMessage());
      ++cut;
    }
  }
  EXPECT_GT(cut, 0);
}

}  // namespace
}  // namespace qm::model
