// The path tools where a case table cannot say it: stored numbers that stay
// bit for bit, undo round trips, calls in sequence, and pencil thinning.
#include <sstream>

#include "engine/agent/path_layers.h"
#include "engine/agent/tests/agent_test_support.h"

namespace qm::agent {
namespace {

using testing::J;
using testing::project;
using testing::ToolTest;

// A shape layer turned 30 degrees and scaled (200 %, 150 %) holding one
// closed path whose numbers do not survive a round trip through the matrix.
std::string turnedPathLayer(int id) {
  // The path sits in a group moved by (5,6) and turned by 10 degrees, inside the turned and
  // unevenly scaled layer, so canvas coordinates pass through both transforms. The handles in i
  // and o are stored relative to their node.
  std::ostringstream s;
  s << R"({"ind":)" << id
    << R"(,"ty":4,"nm":"Turned","ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":30},)"
    << R"("p":{"a":0,"k":[200.3,150.7,0]},"a":{"a":0,"k":[3.1,-2.9,0]},"s":{"a":0,"k":[200,150,100]}},)"
    << R"("shapes":[{"ty":"gr","it":[{"ty":"sh","ks":{"a":0,"k":{"c":true,)"
    << R"("v":[[0.1,0.2],[33.333333333333336,0.7],[40.123456789,29.9],[0.3,31.4159]],)"
    << R"("i":[[0,0],[-1.1,0.3],[0.7,-2.2],[0,0]],"o":[[1.3,0.1],[0,0],[0,0],[-0.9,-3.7]]}}},)"
    << R"({"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100},"r":1},)"
    << R"({"ty":"tr","p":{"a":0,"k":[5,6]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":10},"o":{"a":0,"k":100}}]}],)"
    << R"("ip":0,"op":120,"st":0})";
  return s.str();
}

class PathTools : public ToolTest {
 protected:
  void SetUp() override { open(project("[" + turnedPathLayer(1) + "]")); }
  const Value& stored() const {
    // Refers into the current document; copy the value to keep a state across an edit.
    return root()["layers"][std::size_t{0}]["shapes"][std::size_t{0}]["it"][std::size_t{0}]["ks"]
                 ["k"];
  }
  std::string nodesIn(std::string_view space) {
    return json::write(data("get_path_nodes", scoped(R"("layerId":1,"coordinateSpace":")" +
                                                     std::string(space) + R"(")"))["nodes"]);
  }
};

TEST_F(PathTools, CompositionEditsLeaveEveryUntouchedNumberAsStored) {
  Value before = stored();
  Value result =
      data("update_path_nodes",
           scoped(R"("layerId":1,"coordinateSpace":"composition","nodes":[)"
                  R"({"nodeIndex":1,"point":[300,200]},{"nodeIndex":2,"outTangent":[4,0]}])"));
  const Value& after = stored();
  // Node 1 moved: its point only; node 2: its out handle only.
  for (std::size_t k = 0; k < 4; ++k) {
    for (const char* list : {"v", "i", "o"}) {
      // Twelve entries are compared exactly and two must differ, v[1] and o[2]. Handles are
      // relative, so moving node 1 leaves its i and o alone. std::string makes the comparison look
      // at the text and not at the pointers.
      bool changed = (k == 1 && list == std::string("v")) || (k == 2 && list == std::string("o"));
      EXPECT_EQ(after[list][k] == before[list][k], !changed) << list << k;
    }
  }
  // The result is in composition space and agrees with a fresh read.
  Value nodes = J(nodesIn("composition"));
  // The stored point came through the inverse matrix, so mapping it back to the canvas can differ
  // in the last digits.
  EXPECT_NEAR(nodes[1]["point"][std::size_t{0}].as_number(), 300, 1e-9);
  EXPECT_NEAR(nodes[1]["point"][1].as_number(), 200, 1e-9);
  EXPECT_NEAR(nodes[2]["outTangent"][std::size_t{0}].as_number(), 4, 1e-9);
  EXPECT_NEAR(nodes[2]["outTangent"][1].as_number(), 0, 1e-9);
  // Compared as text, so the answer has to show the requested numbers without any such rounding.
  EXPECT_EQ(json::write(result["nodes"][std::size_t{0}]["point"]), "[300,200]");
}

TEST_F(PathTools, MirroredAndAlignedHandlesInCompositionSpaceMapBackBothHandles) {
  data("update_path_nodes",
       scoped(R"("layerId":1,"coordinateSpace":"composition","nodes":[)"
              R"({"nodeIndex":0,"outTangent":[6,8],"handleMode":"mirrored"}])"));
  Value nodes = J(nodesIn("composition"));
  // Node 0 was stored with a zero in handle, so the mirrored (-6,-8) has to be written by the
  // tool.
  EXPECT_NEAR(nodes[0]["inTangent"][std::size_t{0}].as_number(), -6, 1e-9);
  EXPECT_NEAR(nodes[0]["inTangent"][1].as_number(), -8, 1e-9);
  // The length on the canvas, taken before the edit. Under scales of 200 % and 150 % a handle's
  // canvas length depends on its direction, so keeping the stored length while turning it would
  // give a different result here.
  double before = std::hypot(nodes[3]["outTangent"][std::size_t{0}].as_number(),
                             nodes[3]["outTangent"][1].as_number());
  data("update_path_nodes", scoped(R"("layerId":1,"coordinateSpace":"composition","nodes":[)"
                                   R"({"nodeIndex":3,"inTangent":[0,5],"handleMode":"aligned"}])"));
  nodes = J(nodesIn("composition"));
  // The other handle points away, keeping its length on the canvas.
  EXPECT_NEAR(nodes[3]["outTangent"][std::size_t{0}].as_number(), 0, 1e-9);
  EXPECT_NEAR(nodes[3]["outTangent"][1].as_number(), -before, 1e-9);
}

TEST_F(PathTools, EachEditIsOneUndoStepThatRestoresTheDocument) {
  struct Call {
    const char* tool;
    std::string input;
  };
  // Each call is undone before the next, so the node indices refer to the four nodes of the opened
  // path, whatever the calls before did.
  const Call calls[] = {
      {"update_path_nodes", R"("layerId":1,"nodes":[{"nodeIndex":0,"smooth":true}])"},
      {"update_path_nodes", R"("layerId":1,"frame":20,"nodes":[{"nodeIndex":0,"corner":true}])"},
      {"bend_path_segment", R"("layerId":1,"nodeIndex":3,"segmentT":0.3,"offset":[2,-4])"},
      {"edit_path_topology", R"("layerId":1,"action":"insertAfter","nodeIndex":1)"},
      {"edit_path_topology", R"("layerId":1,"action":"delete","nodeIndex":0)"},
      {"add_pen_path", R"("points":[{"x":1,"y":2},{"x":30,"y":40,"smooth":true},{"x":9,"y":9}])"},
      {"add_pencil_stroke", R"("points":[[0,0],[5,5],[10,0]])"},
  };
  for (const Call& c : calls) {
    Value before = root();
    std::size_t steps = undoSteps();
    // Keeps this edit from being merged into an earlier undo step.
    clockMs += 10000;
    data(c.tool, scoped(c.input));
    EXPECT_EQ(undoSteps(), steps + 1) << c.tool << " " << c.input;
    // Rules out a call that left the document as it was, which the comparison after the undo could
    // not notice.
    EXPECT_FALSE(root() == before) << c.tool;
    data("edit_history", scoped(R"("action":"undo")"));
    EXPECT_TRUE(root() == before) << c.tool << " " << c.input;
  }
}

TEST_F(PathTools, ConvertedShapeIsEditableThroughTheReturnedPath) {
  open(project("[" + testing::shapeLayer(4, "Box") + "]"));
  Value converted = data("convert_shape_to_path", scoped(R"("layerId":4)"));
  std::string path = json::write(converted["shapePath"]);
  EXPECT_EQ(path, "[0,0]");
  Value inserted = data("edit_path_topology", scoped(R"("layerId":4,"shapePath":)" + path +
                                                     R"(,"action":"insertAfter","nodeIndex":0)"));
  EXPECT_EQ(inserted["vertexCount"].as_number(), 5);
  Value nodes = data("get_path_nodes", scoped(R"("layerId":4,"shapePath":[0,0])"))["nodes"];
  // The new node takes index 1 and the nodes after it move up by one. It lies on the edge at y =
  // -50, halfway along at x = 0.
  EXPECT_EQ(json::write(nodes[1]["point"]), "[0,-50]");
  // The conversion and the insertion; reading the nodes adds no step.
  EXPECT_EQ(undoSteps(), 2u);
}

TEST_F(PathTools, PenPathResultNamesThePathTheNodeToolsTake) {
  Value pen = data("add_pen_path", scoped(R"("points":[{"x":10,"y":10},{"x":60,"y":10}])"));
  std::string id = json::write(pen["layerId"]);
  Value moved = data("update_path_nodes", scoped(R"("layerId":)" + id + R"(,"shapePath":)" +
                                                 json::write(pen["shapePath"]) +
                                                 R"(,"coordinateSpace":"composition","nodes":[)"
                                                 R"({"nodeIndex":1,"point":[70,20]}])"));
  EXPECT_EQ(json::write(moved["nodes"][std::size_t{0}]["point"]), "[70,20]");
  Value nodes =
      data("get_path_nodes", scoped(R"("layerId":)" + id + R"(,"coordinateSpace":"local")"));
  // The layer's origin is at (256,256) on the canvas: 70 - 256 = -186 and 20 - 256 = -236. The
  // read names no shapePath, which works here as the layer holds a single path.
  EXPECT_EQ(json::write(nodes["nodes"][1]["point"]), "[-186,-236]");
}

TEST(PencilThinning, ComparesWithTheLastKeptPointAndCapsTheCount) {
  using model::Point;
  std::vector<Point> slow;
  // Neighbours are 1 apart, too close to be kept, while a gap of 2 is enough. Measured against the
  // previous sample, a slow stroke would lose all its middle points; against the last kept one,
  // every second sample stays.
  for (int k = 0; k <= 10; ++k) slow.push_back({static_cast<double>(k), 0});
  std::vector<Point> kept = thinPencilSamples(slow);
  ASSERT_EQ(kept.size(), 6u);  // 0, 2, 4, 6, 8, 10
  for (std::size_t k = 0; k < kept.size(); ++k) EXPECT_EQ(kept[k].x, 2.0 * k);

  std::vector<Point> many;
  // These 6000 samples are 3 apart and all pass the distance test, so the cap alone shortens the
  // stroke.
  for (int k = 0; k < 2000 * 3; ++k) many.push_back({k * 3.0, 0});
  kept = thinPencilSamples(many);
  ASSERT_EQ(kept.size(), 2000u);
  EXPECT_EQ(kept.back().x, many.back().x);  // the end of the stroke stays
  // The first 1999 samples stay as they were, up to 1998 x 3 = 5994, and the last slot holds the
  // stroke's end, 5999 x 3 = 17997.
  EXPECT_EQ(kept[1998].x, 1998 * 3.0);
}

}  // namespace
}  // namespace qm::agent
