/*
 * Covers the questions asked of a whole document: whether it can be laid out, how long it runs,
 * where an image's data lies, which assets are still in use, which composition a path of asset ids
 * leads to, and which ids are free. Documents are written as small JSON texts and parsed by J.
 * Edits return new values and leave their input as it was, so several tests derive a second
 * document from the first and compare the two. Functions with nothing to change are expected to
 * hand back the identical document, not merely an equal one.
 */
#include "engine/model/document.h"

#include "engine/model/acceptance.h"
#include "engine/model/ids.h"
#include "engine/model/tests/model_test_support.h"

namespace qm::model {
namespace {

using testing::compact;
using testing::J;

TEST(CreateProject, WritesTheNewAnimationDefaults) {
  EXPECT_EQ(
      compact(createProject()),
      R"({"v":"5.12.2","fr":60,"ip":0,"op":120,"w":512,"h":512,"nm":"Untitled animation","ddd":0,"assets":[],"layers":[]})");
  EXPECT_TRUE(isLottieProject(createProject()));
  EXPECT_EQ(compositionDuration(createProject()), 120);
}

TEST(IsLottieProject, AcceptsOnlyWhatCanBeLaidOut) {
  // Each row after the first alters one thing in an acceptable document, or replaces the root
  // altogether; the text is printed on failure to show which row broke.
  struct Case {
    const char* doc;
    bool accepted;
  } cases[] = {
      {R"({"layers":[],"fr":30,"op":10,"w":5,"h":5})", true},
      {R"({"fr":30,"op":10,"w":5,"h":5})", false},                // layers missing
      {R"({"layers":{},"fr":30,"op":10,"w":5,"h":5})", false},    // layers not a list
      {R"({"layers":[],"fr":30,"op":10,"w":0,"h":5})", false},    // zero width
      {R"({"layers":[],"fr":30,"op":10,"w":5})", false},          // height missing
      {R"({"layers":[],"fr":"30","op":10,"w":5,"h":5})", false},  // fr a string
      {R"({"layers":[],"fr":30,"w":5,"h":5})", false},            // op missing
      {R"({"layers":[],"fr":30,"op":10,"w":-5,"h":5})", true},    // non-zero
      {R"([1,2])", false},
      {R"(null)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isLottieProject(J(c.doc)), c.accepted) << c.doc;
}

TEST(CompositionDuration, RoundsAndNeverDropsBelowOne) {
  EXPECT_EQ(compositionDuration(J(R"({"ip":0,"op":60})")), 60);
  // 70.5 - 10 = 60.5 rounds up to 61.
  EXPECT_EQ(compositionDuration(J(R"({"ip":10,"op":70.5})")), 61);
  EXPECT_EQ(compositionDuration(J(R"({"ip":5,"op":5})")), 1);
  // An out point before the in point gives 2 - 9 = -7, which is raised to 1, so callers can count
  // on at least one frame.
  EXPECT_EQ(compositionDuration(J(R"({"ip":9,"op":2})")), 1);
}

// A p that is already a data, blob or web address is used alone and u is ignored, with the scheme
// matched in either case, as BLOB: shows. Otherwise u is put in front of p as it stands. An empty
// or missing p means there is no source.
TEST(ImageAssetSource, PicksTheEmbeddedOrJoinedPath) {
  struct Case {
    const char* asset;
    std::optional<std::string> source;
  } cases[] = {
      {R"({"id":"a","p":"data:image/png;base64,AA","u":"x/"})", "data:image/png;base64,AA"},
      {R"({"id":"a","p":"BLOB:abc","u":"x/"})", "BLOB:abc"},
      {R"({"id":"a","p":"https://e.example/i.png","u":"x/"})", "https://e.example/i.png"},
      {R"({"id":"a","p":"img_0.png","u":"images/"})", "images/img_0.png"},
      {R"({"id":"a","p":"img_0.png"})", "img_0.png"},
      {R"({"id":"a","p":""})", std::nullopt},
      {R"({"id":"a"})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(imageAssetSource(J(c.asset)), c.source) << c.asset;
}

// image_1 is used by the root and by comp_0, image_2 only inside comp_0, and image_3 by no layer.
// comp_1 is a composition without users, there to show that pruning leaves compositions alone.
const char* kImages =
    R"({"layers":[{"ind":1,"ty":2,"refId":"image_1"},{"ind":2,"ty":0,"refId":"comp_0"}],
  "assets":[{"id":"image_1","p":"data:a","w":1,"h":1},{"id":"image_2","p":"data:b","w":1,"h":1},
            {"id":"comp_0","layers":[{"ind":1,"ty":2,"refId":"image_2"},{"ind":2,"ty":2,"refId":"image_1"}]},
            {"id":"comp_1","layers":[]},{"id":"image_3","p":"data:c","w":1,"h":1}]})";

TEST(Images, CountsUsersInEveryComposition) {
  Value doc = J(kImages);
  // One user is in the root's layers and the other in comp_0's, so counting the root alone would
  // give 1.
  EXPECT_EQ(countImageUsers(doc, "image_1"), 2);
  EXPECT_EQ(countImageUsers(doc, "image_2"), 1);
  EXPECT_EQ(countImageUsers(doc, "image_3"), 0);
}

TEST(Images, PruneRemovesOnlyUnreferencedImageAssets) {
  Value doc = J(kImages);
  // Only image_3 goes; image_2 must stay although its sole user sits inside an asset.
  Value pruned = pruneUnusedImages(doc);
  std::vector<std::string> ids;
  for (const Value& a : pruned["assets"].items()) ids.push_back(std::string(a["id"].as_string()));
  EXPECT_EQ(ids, (std::vector<std::string>{"image_1", "image_2", "comp_0", "comp_1"}));
  // Nothing left to prune: the very same document comes back.
  EXPECT_TRUE(pruneUnusedImages(pruned).identical(pruned));
  // Deleting the only layer using image_2 frees it; the unused comp_1 stays.
  Value edited =
      pruned.set_in({"assets", 2, "layers"}, Value::array({pruned["assets"][2]["layers"][1]}));
  // The edit keeps only comp_0's second layer, which uses image_1, so image_2 has lost its last
  // user and the later assets move up by one.
  Value again = pruneUnusedImages(edited);
  ASSERT_EQ(again["assets"].size(), 3u);
  EXPECT_EQ(again["assets"][1]["id"].as_string(), "comp_0");
  EXPECT_EQ(again["assets"][2]["id"].as_string(), "comp_1");
}

// Audio (ty 6) and data layers refer to assets shaped like images; an import
// must keep them, and an asset loses its last user only when no layer names it.
TEST(Images, PruneKeepsAssetsThatAnyLayerKindRefersTo) {
  // audio_0 is used from the root and data_0 only from inside comp_0, both by layers that are not
  // images; image_9 has no user and is the one asset to go.
  Value doc = J(R"({"layers":[{"ind":1,"ty":6,"refId":"audio_0"},{"ind":2,"ty":0,"refId":"comp_0"}],
    "assets":[{"id":"audio_0","p":"data:audio/mp3;base64,AA","u":"","e":1},
              {"id":"comp_0","layers":[{"ind":1,"ty":15,"refId":"data_0"}]},
              {"id":"data_0","p":"data.json","u":"/"},{"id":"image_9","p":"data:x","w":1,"h":1}]})");
  Value pruned = pruneUnusedImages(doc);
  std::vector<std::string> ids;
  for (const Value& a : pruned["assets"].items()) ids.push_back(std::string(a["id"].as_string()));
  EXPECT_EQ(ids, (std::vector<std::string>{"audio_0", "comp_0", "data_0"}));
  // Keeping only the comp_0 layer takes away audio_0's last user, while data_0 is still reached
  // through comp_0, so two assets remain.
  Value withoutAudio = pruned.set("layers", Value::array({pruned["layers"][1]}));
  EXPECT_EQ(pruneUnusedImages(withoutAudio)["assets"].size(), 2u);
}

TEST(CompositionPath, ResolvesThroughAssetsAndBuildsAView) {
  // comp_0 lacks ip and fr and has a height of 0, so the view below has to fill these in; one
  // asset has a number as its id.
  Value doc = J(R"({"nm":"root","w":100,"h":80,"ip":3,"op":50,"fr":24,"layers":[{"ind":1}],
    "assets":[{"id":"comp_0","w":20,"h":0,"op":12,"layers":[{"ind":7}]},{"id":5,"layers":[]},{"id":"image_1","p":"x"}]})");
  // An empty path means the root composition, which has no asset behind it.
  auto root = resolveCompositionPath(doc, {});
  ASSERT_TRUE(root);
  EXPECT_FALSE(root->asset);
  auto inner = resolveCompositionPath(doc, {"comp_0"});
  ASSERT_TRUE(inner);
  EXPECT_EQ(compact(inner->layers), R"([{"ind":7}])");
  EXPECT_TRUE(resolveCompositionPath(doc, {"5"}));  // ids compare as strings
  // The first step resolves, but image_1 has no layers to enter, so the whole path fails.
  EXPECT_FALSE(resolveCompositionPath(doc, {"comp_0", "image_1"}));
  EXPECT_FALSE(resolveCompositionPath(doc, {"missing"}));

  // The view presents the inner composition as if it were a document: its id serves as the name,
  // and its own size and out point win over the root's where usable.
  Value view = compositionView(doc, {"comp_0"});
  EXPECT_EQ(view["nm"].as_string(), "comp_0");
  EXPECT_EQ(view["w"].as_number(), 20);
  EXPECT_EQ(view["h"].as_number(), 80);  // zero is not a size: the root's
  // A missing in point becomes 0 and is not taken from the root, whose ip is 3; the frame rate
  // does come from the root.
  EXPECT_EQ(view["ip"].as_number(), 0);
  EXPECT_EQ(view["op"].as_number(), 12);
  EXPECT_EQ(view["fr"].as_number(), 24);
  // With a path that does not resolve, the caller gets the root document itself, just as with an
  // empty path.
  EXPECT_TRUE(compositionView(doc, {"missing"}).identical(doc));
  EXPECT_TRUE(compositionView(doc, {}).identical(doc));
}

TEST(Layers, DescendantsComeBreadthFirst) {
  Value doc = J(
      R"({"layers":[{"ind":1},{"ind":2,"parent":1},{"ind":3,"parent":2},{"ind":4,"parent":1},{"ind":5}]})");
  // Layers 2 and 4 are children of 1 and come before 3, the child of 2; going depth first would
  // give 1, 2, 3, 4.
  EXPECT_EQ(layerWithDescendants(doc, 1), (std::vector<LayerId>{1, 2, 4, 3}));
  EXPECT_EQ(layerWithDescendants(doc, 5), (std::vector<LayerId>{5}));
  EXPECT_TRUE(layerWithDescendants(doc, 9).empty());
  // A parent loop does not hang.
  Value loop = J(R"({"layers":[{"ind":1,"parent":2},{"ind":2,"parent":1}]})");
  // Layer 1 is also a child of 2 but has already been listed, so each id appears once and the walk
  // ends.
  EXPECT_EQ(layerWithDescendants(loop, 1), (std::vector<LayerId>{1, 2}));
}

TEST(Ids, AllocateAboveTheLargestAndFirstFreeAssetIds) {
  EXPECT_EQ(nextLayerId(J("[]")), 1);
  // The gap at 4 is not filled: 7 + 1 = 8. The zero and the missing ind do not disturb the search.
  EXPECT_EQ(nextLayerId(J(R"([{"ind":3},{"ind":0},{},{"ind":7}])")), 8);
  // Ids a layer points at are taken too: a new layer 5 would become the matte source.
  EXPECT_EQ(nextLayerId(J(R"([{"ind":4,"tt":1,"tp":5},{"ind":2,"parent":3}])")), 6);
  // Large ids do not collapse into a duplicate.
  EXPECT_EQ(nextLayerId(J(R"([{"ind":9000000000000001},{"ind":1}])")), 9000000000000002);
  // At the top of the safe range, the smallest free id.
  EXPECT_EQ(nextLayerId(J(R"([{"ind":9007199254740990},{"ind":1},{"ind":2}])")), 3);
  // Asset ids, unlike layer ids, fill the first gap; images count from 1 and compositions from 0.
  EXPECT_EQ(nextImageAssetId(J(R"([{"id":"image_1"},{"id":"image_3"}])")), "image_2");
  EXPECT_EQ(nextImageAssetId(J("[]")), "image_1");
  EXPECT_EQ(nextPrecompAssetId(J(R"([{"id":"comp_0"},{"id":"comp_1"}])")), "comp_2");
  EXPECT_EQ(nextPrecompAssetId(J(R"([{"id":"comp_1"}])")), "comp_0");
}

}  // namespace
}  // namespace qm::model
