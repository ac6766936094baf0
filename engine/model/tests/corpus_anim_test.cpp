// Evaluation and geometry on public animations, against values worked out by
// hand from the files.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "engine/model/geometry.h"
#include "engine/model/geometry_selection.h"
#include "engine/model/hit_test.h"
#include "engine/model/keyframes.h"
#include "engine/model/path_property.h"
#include "engine/model/repair.h"
#include "engine/testing/public_corpus.h"

using namespace qm::model;

namespace {

Value load(const char* relative) {
  std::ifstream in(qm::test_corpus::dir() + "/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto r = qm::json::parse(text.str());
  EXPECT_TRUE(r.ok()) << relative;
  return normalizeProject(r.value);
}

double deg(double d) { return d * M_PI / 180; }

// Both tests read their files from the corpus.
class CorpusAnim : public ::testing::Test {
 protected:
  void SetUp() override { QM_REQUIRE_CORPUS(); }
};

}  // namespace

// A 512 x 384 solid anchored at its centre turns once in 25 frames
// (0.167 / 0.833 handles on both axes).
TEST_F(CorpusAnim, RotatingSolid) {
  Value doc = load("lac-tests/rectangleAnimated.json");
  ASSERT_TRUE(doc.is_object());
  const Value& layers = doc["layers"];
  const Value& solid = layers[std::size_t{0}];
  const Value& r = solid["ks"]["r"];
  EXPECT_EQ(valueAtFrame(r, 0)[0], 0);
  EXPECT_EQ(valueAtFrame(r, 25)[0], 360);
  EXPECT_EQ(valueAtFrame(r, 40)[0], 360);
  EXPECT_NEAR(valueAtFrame(r, 12.5)[0], 180, 1e-3);  // symmetric curve: half way at half time
  // Equal x and y handles make the curve the straight diagonal: linear.
  EXPECT_NEAR(valueAtFrame(r, 2)[0], 360 * 2 / 25.0, 1e-4);

  for (double frame : {0.0, 12.5}) {
    auto g = canvasGeometry(solid, frame, layers, std::nullopt, sceneOf(doc));
    ASSERT_TRUE(g) << frame;
    Bounds b = geometryBounds(*g);
    EXPECT_NEAR(b.left, 256, 1e-2);
    EXPECT_NEAR(b.top, 192, 1e-2);
    EXPECT_NEAR(b.right, 768, 1e-2);
    EXPECT_NEAR(b.bottom, 576, 1e-2);
    EXPECT_TRUE(hitTest(*g, {300, 200}));
    EXPECT_FALSE(hitTest(*g, {200, 384}));
  }
  // A quarter turn later in time than the first key the corner has moved off
  // the axis-aligned box: the old corner no longer hits.
  double quarter = 0;
  for (double f = 0; f <= 25; f += 0.01) {
    if (valueAtFrame(r, f)[0] >= 45) {
      quarter = f;
      break;
    }
  }
  auto g45 = canvasGeometry(solid, quarter, layers, std::nullopt, sceneOf(doc));
  ASSERT_TRUE(g45);
  EXPECT_FALSE(hitTest(*g45, {258, 194}));
  EXPECT_TRUE(hitTest(*g45, {512, 384}));
}

// A star whose points, outer radius and rotation are keyed at 0 and 90 with
// symmetric easing; the old-style last keys carry no start value until repair
// fills them in.
TEST_F(CorpusAnim, AnimatedStar) {
  Value doc = load("rlottie/polystar_anim.json");
  ASSERT_TRUE(doc.is_object());
  const Value& layers = doc["layers"];
  const Value& layer = layers[std::size_t{0}];
  const Value& star = layer["shapes"][std::size_t{0}];
  EXPECT_NEAR(valueAtFrame(star["pt"], 45)[0], 8, 1e-3);
  EXPECT_NEAR(valueAtFrame(star["or"], 45)[0], 122, 1e-3);
  EXPECT_NEAR(valueAtFrame(star["r"], 45)[0], 32, 1e-3);
  // The last key (at 146.000006) gets its value from the previous key's end.
  EXPECT_EQ(valueAtFrame(star["or"], 147)[0], 34);

  // At frame 0 the inner radius (106) exceeds the outer one (102) and is
  // clamped: ten vertices all 102 from the centre.
  auto p0 = starToPath(star, 0);
  ASSERT_TRUE(p0);
  ASSERT_EQ(p0->size(), 10u);
  for (Point v : p0->v) EXPECT_NEAR(length(v), 102, 1e-9);
  auto p45 = starToPath(star, 45);
  ASSERT_TRUE(p45);
  ASSERT_EQ(p45->size(), 16u);
  EXPECT_NEAR(p45->v[0].x, 122 * std::cos(deg(-58)), 1e-2);
  EXPECT_NEAR(p45->v[0].y, 122 * std::sin(deg(-58)), 1e-2);
  EXPECT_NEAR(length(p45->v[1]), 106, 1e-9);

  // Loose shape items (no group): geometry from the outline, placed at
  // (152, 152). Unfilled, so only the outline hits.
  auto g = canvasGeometry(layer, 0, layers, std::nullopt, sceneOf(doc));
  ASSERT_TRUE(g);
  EXPECT_NEAR(geometryBounds(*g).top, 152 - 102 - 1, 1e-6);  // padded by the stroke half width
  EXPECT_TRUE(hitTest(*g, {152, 50}));
  EXPECT_TRUE(hitTest(*g, {152, 45}));
  EXPECT_FALSE(hitTest(*g, {152, 40}));
  EXPECT_FALSE(hitTest(*g, {152, 152}));
}
