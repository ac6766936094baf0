// The text the canvas draws above the renderer, through the instance's commands: hidden in the
// stage scene, the drag scene, the draft renderer's scenes and the export scene (never in the
// stored document), listed at the playhead, replaced by the in-place editor's live text, and
// planned per exported frame.
#include "engine/core/tests/store_test_support.h"

namespace qm::core {
namespace {

using testing::compact;
using testing::J;
using testing::project;
using testing::shapeLayer;

std::string textLayer(int id, std::string_view text, std::string_view extra = "") {
  return R"({"ty":5,"ind":)" + std::to_string(id) +
         R"(,"ip":0,"op":120,"ks":{"p":{"a":0,"k":[50,60]},"a":{"a":0,"k":[0,0]},)"
         R"("s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0}},"t":{"d":{"k":[{"t":0,"s":{"t":")" +
         std::string(text) + R"(","s":20}}]}})" + std::string(extra) + "}";
}

class TextOverlayCommands : public testing::StoreTest {
 protected:
  void SetUp() override {
    open(project("[" + textLayer(1, "你好") + "," + textLayer(2, "Hello") + "," +
                 shapeLayer(3, "box") + "]"));
  }
  std::string hiddenFlags(const Value& scene) {
    std::string out;
    for (const Value& l : scene["layers"].items()) out += l["hd"].as_bool(false) ? "1" : "0";
    return out;
  }
};

TEST_F(TextOverlayCommands, HiddenInEveryRendererSceneButNotInTheDocument) {
  EXPECT_EQ(hiddenFlags(run("scene")), "100");
  EXPECT_EQ(hiddenFlags(run("slotScene", R"({"ids":[1,3]})")), "100");
  Value exported = run("exportDocument", R"({"kind":"scene","extension":"png"})");
  EXPECT_EQ(hiddenFlags(J(exported["text"].as_string())), "100");
  Value selected =
      run("exportDocument", R"({"kind":"scene","extension":"png","scope":"selection","ids":[1]})");
  EXPECT_EQ(hiddenFlags(J(selected["text"].as_string())), "1");
  // The draft renderer: its base, and a changed text layer sent on its own.
  EXPECT_EQ(hiddenFlags(run("draftBase")), "100");
  const std::string since = R"({"base":)" + std::to_string(in.contentRevision()) + "}";
  run("changeLayer", R"({"id":1,"edits":[{"path":["ks","p","k"],"value":[70,60]}]})");
  Value changed = run("draftChange", since);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_TRUE(changed[0]["layer"]["hd"].as_bool(false));
  run("undo");
  Value lottie = run("exportDocument", R"({"kind":"lottie","extension":"json"})");
  EXPECT_EQ(hiddenFlags(J(lottie["text"].as_string())), "000");
  EXPECT_FALSE(root()["layers"][0].contains("hd"));
}

TEST_F(TextOverlayCommands, ItemsAtThePlayheadAndTheLivePreview) {
  Value answer = run("textOverlay");
  ASSERT_EQ(answer["items"].size(), 1u);
  EXPECT_EQ(answer["items"][0]["id"].as_number(), 1);
  EXPECT_EQ(compact(answer["items"][0]["lines"]), R"(["你好"])");
  EXPECT_TRUE(answer["preview"].is_null());

  // Editing layer 1: it leaves the items and is drawn as the preview with the live text.
  Value editing = run("textOverlay", R"({"previewId":1,"previewText":"再见\n朋友"})");
  EXPECT_EQ(editing["items"].size(), 0u);
  EXPECT_EQ(compact(editing["preview"]["lines"]), R"(["再见","朋友"])");
  // A Latin layer the renderer draws is previewed the same way while it is edited.
  Value latin = run("textOverlay", R"({"previewId":2,"previewText":"Hi"})");
  EXPECT_EQ(latin["items"].size(), 1u);
  EXPECT_EQ(compact(latin["preview"]["matrix"]), "[1,0,0,1,50,60]");
  // Not a text layer: no preview; an unknown layer is an error.
  EXPECT_TRUE(run("textOverlay", R"({"previewId":3})")["preview"].is_null());
  run("textOverlay", R"({"previewId":9})", true);
}

TEST_F(TextOverlayCommands, ExportFramesAndNoneWithoutOverlayText) {
  Value plan = run("exportTextOverlay", R"({"frames":[0,130]})");
  EXPECT_EQ(plan["width"].as_number(), 512);
  ASSERT_EQ(plan["frames"].size(), 2u);
  EXPECT_EQ(plan["frames"][0].size(), 1u);
  EXPECT_EQ(plan["frames"][1].size(), 0u) << "past the layer's out point";
  EXPECT_TRUE(
      run("exportTextOverlay", R"({"frames":[0],"scope":"selection","ids":[2,3]})").is_null());
  open(project("[" + textLayer(2, "Hello") + "]"));
  EXPECT_TRUE(run("exportTextOverlay", R"({"frames":[0,1,2]})").is_null());
}

}  // namespace
}  // namespace qm::core
