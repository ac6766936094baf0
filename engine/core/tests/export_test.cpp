// The export commands: the plan's frames are relative to the composition, mp4 plans carry the
// codec for their size, and a selection export keeps what the selection needs to render.
#include "engine/core/tests/store_test_support.h"

namespace qm::core {
namespace {

using testing::compact;
using testing::J;
using testing::project;
using testing::shapeLayer;

class ExportCommands : public testing::StoreTest {};

TEST_F(ExportCommands, PlanIsRelativeToTheCompositionAndNamesTheCodec) {
  // Starting the composition at frame 10 makes document frames and relative frames differ, so a
  // plan that forgot the shift would fail.
  Value doc = project("[" + shapeLayer(1, "A") + "]").set("ip", Value(10.0)).set("fr", Value(30.0));
  open(doc);
  Value plan = run("exportPlan",
                   R"({"format":"gif","width":1024,"height":1024,"fps":60,"from":10,"to":39})");
  // Frames 10 to 39 inclusive are 30 frames at 30 fps, one second, which gives 60 frames at 60
  // fps. Each step is 0.5, so the last is 59 × 0.5 = 29.5.
  EXPECT_EQ(plan["frames"].size(), 60u);
  EXPECT_EQ(plan["frames"][0].as_number(), 0);
  EXPECT_EQ(plan["frames"][59].as_number(), 29.5);
  EXPECT_EQ(plan["width"].as_number(), 1024);
  EXPECT_EQ(plan.find("codec"), nullptr);

  Value png =
      run("exportPlan", R"({"format":"png","width":512,"height":512,"fps":30,"from":25,"to":50})");
  // A still takes only the start of the range: 25 - 10 = 15.
  EXPECT_EQ(compact(png["frames"]), "[15]");

  Value mp4 = run("exportPlan",
                  R"({"format":"mp4","width":1536,"height":1536,"fps":30,"from":10,"to":129})");
  // The string means H.264 High profile at level 5.0, as hex 32 is 50. A 1536 × 1536 picture has
  // 96 × 96 = 9216 macroblocks, more than the 8704 that level 4.2 allows.
  EXPECT_EQ(mp4["codec"].as_string(), "avc1.640032");
  // The figure equals 1536 × 1536 × 30 × 0.15.
  EXPECT_EQ(mp4["bitrate"].as_number(), 10'616'832);
  EXPECT_EQ(mp4["keyInterval"].as_number(), 30);
  // One frame lasts 1,000,000 / 30 microseconds, rounded to a whole number.
  EXPECT_EQ(mp4["frameMicros"].as_number(), 33333);
  EXPECT_EQ(mp4["frames"].size(), 120u);

  // The playhead is relative to the composition, so 5 appears as document frame 10 + 5 = 15 in the
  // ranges below.
  run("setFrame", R"({"frame":5})");
  Value choices = run("exportChoices");
  // Sizes are multiples of the 512 canvas: 3 × 512 = 1536 here and 0.5 × 512 = 256 for the sixth.
  EXPECT_EQ(compact(choices["sizes"][0]), R"({"scale":3,"width":1536,"height":1536})");
  EXPECT_EQ(compact(choices["sizes"][5]), R"({"scale":0.5,"width":256,"height":256})");
  EXPECT_EQ(compact(choices["ranges"]), R"({"full":[10,119],"toEnd":[15,119],"current":[15,15]})");
  EXPECT_EQ(choices["fr"].as_number(), 30);
}

TEST_F(ExportCommands, SelectionExportKeepsTheMatteSourceAndTheHiddenParent) {
  std::string matte = shapeLayer(1, "Matte");
  // Inserting before the closing brace appends the field, hence its leading comma.
  matte.insert(matte.size() - 1, R"(,"td":1)");
  std::string matted = shapeLayer(2, "Matted");
  matted.insert(matted.size() - 1, R"(,"tt":1,"parent":3)");
  open(project("[" + matte + "," + matted + "," + shapeLayer(3, "Parent") + "," +
               shapeLayer(4, "Other") + "]"));
  Value scene =
      run("exportDocument", R"({"kind":"scene","extension":"png","scope":"selection","ids":[2]})");
  Value comp = J(scene["text"].as_string());
  // Selecting layer 2 alone brings in its matte source and its parent, in their original order,
  // and drops "Other".
  ASSERT_EQ(comp["layers"].size(), 3u);
  EXPECT_EQ(comp["layers"][0]["nm"].as_string(), "Matte");
  EXPECT_EQ(comp["layers"][1]["nm"].as_string(), "Matted");
  EXPECT_EQ(comp["layers"][2]["nm"].as_string(), "Parent");
  // The parent is needed for its transform only, so it is hidden and does not draw.
  EXPECT_TRUE(comp["layers"][2]["hd"].as_bool());
  EXPECT_EQ(scene["name"].as_string(), "Test.png");

  // Without a selection scope the scene is the stage's own text.
  Value all = run("exportDocument", R"({"kind":"scene","extension":"gif"})");
  // Both sides are parsed and rewritten compactly, so spacing cannot make them differ.
  EXPECT_EQ(compact(J(all["text"].as_string())), compact(run("scene")));
  Value json = run("exportDocument",
                   R"({"kind":"lottie","extension":"json","scope":"selection","ids":[4]})");
  // Layer 4 has neither matte nor parent, so nothing comes along with it.
  EXPECT_EQ(J(json["text"].as_string())["layers"].size(), 1u);
}

}  // namespace
}  // namespace qm::core
