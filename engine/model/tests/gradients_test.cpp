/*
 * Checks how gradients held as JSON are read, written and sampled. The reader turns one flat
 * number list into sorted stops, or returns nothing for shapes it does not accept. The writer
 * starts from an existing item and replaces its stops, and its output goes back through the reader
 * to show that alpha survives.
 */
#include "engine/model/gradients.h"

#include "engine/model/tests/model_test_support.h"

namespace qm::model {
namespace {

using testing::compact;
using testing::J;

std::string item(const std::string& g, const char* extra = "") {
  return std::string(R"({"ty":"gf","t":2,"s":{"a":0,"k":[0,0]},"e":{"a":0,"k":[10,0]},"g":)") + g +
         extra + "}";
}

TEST(Gradients, ReadsSortedStopsWithAlpha) {
  // Two stops take 2*4 numbers for position and colour, then 2*2 for position and alpha. The blue
  // stop at 0 is listed second, so finding it in stops[0] proves the sort.
  auto g = readGradient(J(item(R"({"p":2,"k":{"a":0,"k":[1,1,0,0, 0,0,0,1, 1,0.5, 0,1]}})")));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->t, 2);
  ASSERT_EQ(g->stops.size(), 2u);
  EXPECT_EQ(g->stops[0].pos, 0);
  EXPECT_EQ(g->stops[0].color[2], 1);
  EXPECT_EQ(g->stops[0].alpha, 1);
  EXPECT_EQ(g->stops[1].alpha, 0.5);
  EXPECT_EQ(g->e[0], 10);
}

TEST(Gradients, ShownButNotEditable) {
  std::string seventeen = R"({"p":17,"k":{"a":0,"k":[)";
  for (int i = 0; i < 17; ++i) seventeen += std::string(i ? "," : "") + "0,0,0,0";
  seventeen += "]}}";
  const std::string cases[] = {
      item(seventeen),
      item(R"({"p":2,"k":{"a":1,"k":[{"t":0,"s":[0,0,0,0,1,1,1,1]}]}})"),  // animated
      item(R"({"p":2,"k":{"a":0,"k":[0,0,0,0,1,1,1,1, 0.2,1, 1,1]}})"),    // alpha positions differ
      item(R"({"p":2,"k":{"a":0,"k":[0,0,0,0,1,1,1]}})"),                  // wrong length
      item(R"({"p":2,"k":{"a":0,"k":[0,0,0,0,1,1,1,1]},"x":"e"})"),        // expression
      item(R"({"p":1,"k":{"a":0,"k":[0,0,0,0]}})"),                        // one stop
      std::string(
          R"({"ty":"gf","s":{"a":1,"k":[]},"e":{"a":0,"k":[1,1]},"g":{"p":2,"k":{"a":0,"k":[0,0,0,0,1,1,1,1]}}})"),
  };
  for (const std::string& c : cases) EXPECT_FALSE(readGradient(J(c))) << c;
}

TEST(Gradients, WritesAlphaStopsOnlyWhenNeeded) {
  Value base = J(item(R"({"p":2,"k":{"a":0,"k":[0,0,0,0,1,1,1,1]}})"));
  Gradient g = *readGradient(base);
  g.stops.push_back({0.5, {1, 0, 0}, 1});
  Value opaque = writeGradient(base, g);
  EXPECT_EQ(compact(opaque["g"]), R"({"p":3,"k":{"a":0,"k":[0,0,0,0,0.5,1,0,0,1,1,1,1]}})");
  g.stops[0].alpha = 0.25;
  Value translucent = writeGradient(base, g);
  // One alpha below 1 makes every stop write a pair: 3*4 colour numbers plus 3*2 alpha numbers.
  EXPECT_EQ(translucent["g"]["k"]["k"].size(), 18u);
  auto again = readGradient(translucent);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->stops[0].alpha, 0.25);
}

TEST(Gradients, ColourIsLinearBetweenStopsAndHeldOutside) {
  Gradient g;
  g.stops = {{0.2, {0, 0, 0}, 1}, {0.6, {1, 0.5, 0}, 0}};
  // 0.4 is halfway from 0.2 to 0.6, so green is 0.25 and alpha, at index 3, is 0.5.
  auto mid = gradientColorAt(g, 0.4);
  EXPECT_DOUBLE_EQ(mid[0], 0.5);
  EXPECT_DOUBLE_EQ(mid[1], 0.25);
  EXPECT_DOUBLE_EQ(mid[3], 0.5);
  EXPECT_EQ(gradientColorAt(g, 0)[0], 0);
  EXPECT_EQ(gradientColorAt(g, 1)[0], 1);
}

}  // namespace
}  // namespace qm::model
