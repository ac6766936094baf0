/*
 * Exercises reading and editing Lottie path properties: sampling at a frame, making a path
 * writable there, toggling keys, converting stars, rectangles and ellipses, and changing the
 * number of vertices. A path value may be stored as a bare object or inside an array with one
 * element, so several cases run both forms and expect the same shape. Edits return a new property
 * or layer, and a refusal returns none, in some calls with a message for the user.
 */
#include "engine/model/path_property.h"

#include <gtest/gtest.h>

#include "engine/model/keyframes.h"
#include "engine/model/path_edit.h"

using namespace qm::model;
using qm::json::parse;

namespace {

// A parse error marks the test as failed but does not end it.
Value js(std::string_view text) {
  auto r = parse(text);
  EXPECT_TRUE(r.ok()) << (r.error ? r.error->message : "");
  return r.value;
}

// Two squares with a corner at the origin and sides of 10 and 20. Their tangents are zero, so the
// edges are straight.
const char* kSquare =
    R"({"v":[[0,0],[10,0],[10,10],[0,10]],"i":[[0,0],[0,0],[0,0],[0,0]],"o":[[0,0],[0,0],[0,0],[0,0]],"c":true})";
const char* kSquare2 =
    R"({"v":[[0,0],[20,0],[20,20],[0,20]],"i":[[0,0],[0,0],[0,0],[0,0]],"o":[[0,0],[0,0],[0,0],[0,0]],"c":true})";

// Grows from the first square to the second between frames 0 and 10. The easing handles (0,0) and
// (1,1) make the change linear, so frame 5 has a side of 15. The flag picks the array form for
// both keys.
Value animated(bool wrapped) {
  std::string s1 = wrapped ? std::string("[") + kSquare + "]" : kSquare;
  std::string s2 = wrapped ? std::string("[") + kSquare2 + "]" : kSquare2;
  return js(R"({"a":1,"k":[{"t":0,"s":)" + s1 +
            R"(,"o":{"x":[0],"y":[0]},"i":{"x":[1],"y":[1]}},{"t":10,"s":)" + s2 + "}]}");
}

}  // namespace

TEST(PathAtFrame, BareAndWrappedKeysReadTheSame) {
  // Frames -1 and 12 lie outside the keys, the others on or between them.
  for (double f : {-1.0, 0.0, 5.0, 10.0, 12.0}) {
    auto a = pathAtFrame(animated(false), f);
    auto b = pathAtFrame(animated(true), f);
    ASSERT_TRUE(a && b) << f;
    for (std::size_t j = 0; j < 4; ++j) EXPECT_EQ(length(a->v[j] - b->v[j]), 0);
  }
  auto mid = pathAtFrame(animated(true), 5);
  EXPECT_NEAR(mid->v[2].x, 15, 1e-4);
  EXPECT_NEAR(mid->v[2].y, 15, 1e-4);
  EXPECT_TRUE(mid->closed);
}

// A missing c reads as closed. A single vertex or a coordinate that is not a number gives no path.
TEST(PathAtFrame, StaticPathAndMissingClosedFlag) {
  auto p =
      pathAtFrame(js(R"({"a":0,"k":{"v":[[0,0],[1,1]],"i":[[0,0],[0,0]],"o":[[0,0],[0,0]]}})"), 0);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->closed);
  EXPECT_FALSE(pathAtFrame(js(R"({"a":0,"k":{"v":[[0,0]],"i":[[0,0]],"o":[[0,0]]}})"), 0));
  EXPECT_FALSE(pathAtFrame(
      js(R"({"a":0,"k":{"v":[[0,0],[1,"x"]],"i":[[0,0],[0,0]],"o":[[0,0],[0,0]]}})"), 0));
}

TEST(PathAtFrame, KeysWithDifferentVertexCountsGiveNone) {
  Value p = animated(true);
  Value triangle =
      js(R"([{"v":[[0,0],[1,0],[1,1]],"i":[[0,0],[0,0],[0,0]],"o":[[0,0],[0,0],[0,0]],"c":true}])");
  p = p.set("k", p["k"].set(1, p["k"][1].set("s", triangle)));
  // A square cannot be blended into a triangle vertex by vertex. Frame 0 lies exactly on the
  // square's key and still gives none, so the mismatch rules out the whole property.
  EXPECT_FALSE(pathAtFrame(p, 5));
  EXPECT_FALSE(pathAtFrame(p, 0));
}

TEST(PathAtFrame, HoldAndPerVertexEasing) {
  Value p = animated(true);
  // With h set, the first shape stays until the next key, so at frame 9 the corner is still at 10
  // instead of 19.
  Value held = p.set("k", p["k"].set(std::size_t{0}, p["k"][std::size_t{0}].set("h", 1)));
  EXPECT_EQ(pathAtFrame(held, 9)->v[2], (Point{10, 10}));
  // One easing value per vertex: vertex 2 eases in strongly, vertex 0..1 linear.
  Value key = p["k"][std::size_t{0}]
                  .set("o", js(R"({"x":[0,0,0.9,0],"y":[0,0,0,0]})"))
                  .set("i", js(R"({"x":[1,1,1,1],"y":[1,1,1,1]})"));
  Value per = p.set("k", p["k"].set(std::size_t{0}, key));
  // Vertex 1 is linear and reaches 15 halfway. The handle at x 0.9 delays vertex 2, which is still
  // below 14.
  auto mid = pathAtFrame(per, 5);
  EXPECT_NEAR(mid->v[1].x, 15, 1e-3);
  EXPECT_LT(mid->v[2].x, 14);
}

TEST(WritablePath, AnimatedPathGainsKeyInTheSameForm) {
  for (bool wrapped : {true, false}) {
    // Frame 4.6 rounds to 5, where a key with the interpolated shape is inserted. It must use the
    // form of its neighbours, wrapped or bare.
    auto w = writablePathAt(animated(wrapped), 4.6);
    ASSERT_TRUE(w);
    const Value& keys = w->property["k"];
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keyTime(keys[1]), 5);
    EXPECT_EQ(keys[1]["s"].is_array(), wrapped);
    EXPECT_NEAR(w->path.v[1].x, 15, 1e-4);
  }
  // An existing key is used as is.
  Value p = animated(true);
  // Frame 10.2 rounds to 10, where a key already exists, so the property comes back unchanged.
  auto w = writablePathAt(p, 10.2);
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->property.identical(p));
}

TEST(WritablePath, ForcesClosedFlagAndStoresEdits) {
  Value stat = js(
      R"({"a":0,"k":[{"v":[[0,0],[10,0],[10,10]],"i":[[0,0],[0,0],[0,0]],"o":[[0,0],[0,0],[0,0]],"extra":1}]})");
  // The static path has no c, and the writable copy states the closed default explicitly.
  auto w = writablePathAt(stat, 0);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->property["k"][std::size_t{0}]["c"].dump(), "true");
  // The callback's return value tells whether the edit took place. Splitting the edge from [0,0]
  // to [10,0] at 0.5 puts [5,0] at index 1.
  auto edited =
      editPathAt(stat, 0, [](PathShape& p) { return insertVertex(p, 0, 0.5).has_value(); });
  ASSERT_TRUE(edited);
  const Value& stored = (*edited)["k"][std::size_t{0}];
  EXPECT_EQ(stored["v"].size(), 4u);
  EXPECT_EQ(stored["extra"].dump(), "1");  // unknown fields survive
  EXPECT_EQ(stored["v"][1].dump(), "[5,0]");
  // A refused edit changes nothing.
  EXPECT_FALSE(editPathAt(stat, 0, [](PathShape& p) { return deleteVertex(p, 0); }));
}

TEST(StarToPath, ReadsValuesAtTheFrame) {
  Value star = js(R"({"ty":"sr","sy":1,"pt":{"a":0,"k":5},"p":{"a":0,"k":[10,10]},"r":{"a":0,"k":0},
      "or":{"a":1,"k":[{"t":0,"s":[10]},{"t":10,"s":[30]}]},"ir":{"a":0,"k":0}})");
  // At frame 5 the outer radius is halfway from 10 to 30, so 20. Five points give ten vertices,
  // outer and inner in turn, with the first one straight above the centre. An inner radius of 0 is
  // replaced by half the outer one.
  auto p = starToPath(star, 5);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->size(), 10u);
  EXPECT_NEAR(p->v[0].y, 10 - 20, 1e-9);
  EXPECT_NEAR(length(p->v[1] - Point{10, 10}), 10, 1e-9);  // half the outer radius
  // With sy 2 the item is a polygon, and 2.4 points are fewer than the three corners it needs.
  Value polygon = star.set("sy", 2).set("pt", js(R"({"a":0,"k":2.4})"));
  EXPECT_FALSE(starToPath(polygon, 0));
}

TEST(ConvertToPath, RectangleAndEllipse) {
  Value layer = js(R"({"ty":4,"ind":1,"shapes":[{"ty":"gr","it":[
      {"ty":"rc","nm":"Box","d":3,"p":{"a":0,"k":[0,0]},"s":{"a":0,"k":[20,10]},"r":{"a":0,"k":0}},
      {"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100}},
      {"ty":"tr","p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}]}]})");
  // The 20 by 10 rectangle is centred on the origin, so its corners lie at 10 and 5 either side of
  // it.
  auto c = convertToPathItem(layer);
  ASSERT_TRUE(c.layer) << c.notice;
  EXPECT_EQ(c.notice, kConverted);
  const Value& item = (*c.layer)["shapes"][std::size_t{0}]["it"][std::size_t{0}];
  EXPECT_EQ(item["ty"].as_string(), "sh");
  EXPECT_EQ(item["nm"].as_string(), "Box");
  // The direction is now expressed by the order of the vertices, so keeping d would state it a
  // second time.
  EXPECT_FALSE(item.contains("d"));
  // d 3: the same corners walked the other way.
  EXPECT_EQ(item["ks"]["k"]["v"].dump(), "[[-10,5],[10,5],[10,-5],[-10,-5]]");
  auto animatedSize = layer.set_in({"shapes", 0, "it", 0, "s"},
                                   js(R"({"a":1,"k":[{"t":0,"s":[1,1]},{"t":5,"s":[2,2]}]})"));
  // A static path cannot follow an animated size, so the conversion is refused with a message.
  auto refused = convertToPathItem(animatedSize);
  EXPECT_FALSE(refused.layer);
  EXPECT_EQ(refused.notice, kConvertRefused);
  // A rectangle of zero width is not converted either.
  auto zero = convertToPathItem(layer.set_in({"shapes", 0, "it", 0, "s", "k"}, js("[0,10]")));
  EXPECT_FALSE(zero.layer);
  Value ellipse = layer.set_in({"shapes", 0, "it", 0},
                               js(R"({"ty":"el","p":{"a":0,"k":[5,5]},"s":{"a":0,"k":[10,20]}})"));
  // A size of [10,20] gives radii 5 and 10 around [5,5]. The vertices start at the top and go on
  // to the right, bottom and left.
  auto e = convertToPathItem(ellipse);
  ASSERT_TRUE(e.layer);
  EXPECT_EQ((*e.layer)["shapes"][std::size_t{0}]["it"][std::size_t{0}]["ks"]["k"]["v"].dump(),
            "[[5,-5],[10,5],[5,15],[0,5]]");
}

TEST(TogglePathKey, StaticAddRemove) {
  Value stat = js(std::string(R"({"a":0,"k":)") + kSquare + "}");
  // Frame 3.4 rounds to 3, and the static path becomes the value of a single key, wrapped in an
  // array.
  auto on = togglePathKey(stat, 3.4, true);
  ASSERT_TRUE(on);
  EXPECT_EQ((*on)["a"].dump(), "1");
  EXPECT_EQ(keyTime((*on)["k"][std::size_t{0}]), 3);
  EXPECT_TRUE((*on)["k"][std::size_t{0}]["s"].is_array());
  // Removing the last key makes the property static again.
  auto off = togglePathKey(*on, 3, true);
  ASSERT_TRUE(off);
  EXPECT_EQ((*off)["a"].dump(), "0");
  EXPECT_TRUE((*off)["k"].is_object());  // unwrapped again
  // Toggling between two keys adds a third one at that frame.
  auto more = togglePathKey(animated(true), 5);
  ASSERT_TRUE(more);
  EXPECT_EQ((*more)["k"].size(), 3u);
  EXPECT_TRUE((*more)["k"][1]["s"].is_array());
}

TEST(SinglePathLayer, Address) {
  Value layer = js(
      R"({"ty":4,"shapes":[{"ty":"gr","it":[{"ty":"fl"},{"ty":"sh","ks":{"a":0,"k":{}}},{"ty":"tr"}]}]})");
  // The address is given while the layer has exactly one path. Turning the fill into a second path
  // leaves no single answer.
  EXPECT_EQ(singlePathPropertyPath(layer), "shapes.0.it.1.ks");
  EXPECT_FALSE(singlePathPropertyPath(layer.set_in({"shapes", 0, "it", 0, "ty"}, "sh")));
}

TEST(PathTopology, AnimatedPathsRefuseAndLimitsHaveMessages) {
  // Changing one key alone would give the keys different vertex counts, and such a path can no
  // longer be sampled.
  auto animatedInsert = insertPathVertex(animated(true), 0, 0);
  EXPECT_FALSE(animatedInsert.property);
  EXPECT_EQ(animatedInsert.refusal, kAnimatedTopologyRefusal);
  Value stat = js(std::string(R"({"a":0,"k":[)") + kSquare + "]}");
  // Segment 1 runs from [10,0] to [10,10], so its middle [10,5] becomes vertex 2.
  auto added = insertPathVertex(stat, 0, 1, 0.5);
  ASSERT_TRUE(added.property);
  EXPECT_EQ(added.vertex, 2u);
  EXPECT_EQ((*added.property)["k"][std::size_t{0}]["v"][2].dump(), "[10,5]");
  Value triangle = js(
      R"({"a":0,"k":{"v":[[0,0],[1,0],[1,1]],"i":[[0,0],[0,0],[0,0]],"o":[[0,0],[0,0],[0,0]],"c":true}})");
  // A closed path must keep three vertices and an open one two, and each limit has its own
  // message.
  auto refused = deletePathVertex(triangle, 0, 1);
  EXPECT_FALSE(refused.property);
  EXPECT_EQ(refused.refusal, kClosedPathMinimum);
  Value line =
      js(R"({"a":0,"k":{"v":[[0,0],[1,0]],"i":[[0,0],[0,0]],"o":[[0,0],[0,0]],"c":false}})");
  EXPECT_EQ(deletePathVertex(line, 0, 0).refusal, kOpenPathMinimum);
  // Vertex 3 comes before vertex 0 in a closed square. After the removal it sits at index 2.
  auto removed = deletePathVertex(stat, 0, 0);
  ASSERT_TRUE(removed.property);
  EXPECT_EQ(removed.vertex, 2u);  // the previous vertex, wrapping round
  EXPECT_EQ((*removed.property)["k"][std::size_t{0}]["v"].size(), 3u);
}
