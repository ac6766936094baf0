// The engine's half of SVG import over parsed-tree fixtures (tests/svg/*.json, the form
// the page's parser hands over): primitives and paths, paints and gradients, dashes,
// group opacity, clip paths and masks, text lines, placement and the whole document.
#include "engine/model/svg_import.h"

#include <cmath>

#include "engine/model/svg_paint.h"
#include "engine/model/tests/model_test_support.h"

namespace qm::model {
namespace {

using testing::compact;
using testing::EnglishCatalogue;

Value fixture(const std::string& name) {
  std::string text =
      testing::readText(std::string(QM_SOURCE_DIR) + "/engine/model/tests/svg/" + name + ".json");
  json::ParseResult r = json::parse(text);
  EXPECT_TRUE(r.ok()) << name;
  return r.value;
}

const Value kView = Value::object({{"w", 512}, {"h", 512}, {"ip", 0}, {"op", 60}});
const SvgPlacement kPlace{512, 512, 0, 60, std::nullopt};

SvgLayers import(const std::string& name) {
  auto out = importSvgLayers(fixture(name), "art", 7, kView, kPlace);
  EXPECT_TRUE(out.has_value()) << name;
  return out ? *out : SvgLayers{};
}

// The shape group named `name` among a layer's shapes.
const Value& group(const Value& layer, std::string_view name) {
  for (const Value& g : layer["shapes"].items())
    if (g["nm"].as_string() == name) return g;
  static const Value none;
  ADD_FAILURE() << "no group " << name;
  return none;
}

class SvgImportTest : public EnglishCatalogue {};

TEST_F(SvgImportTest, PrimitivesPathsAndStrokes) {
  SvgLayers out = import("primitives");
  EXPECT_FALSE(out.partial);
  ASSERT_EQ(out.layers.size(), 1u);  // one clip list: one layer
  const Value& layer = out.layers[0];
  EXPECT_EQ(layer["ind"].as_number(), 7);
  EXPECT_EQ(layer["nm"].as_string(), "art");
  EXPECT_EQ(compact(layer["ks"]["a"]["k"]), "[100,50,0]");
  EXPECT_EQ(compact(layer["ks"]["p"]["k"]), "[256,256,0]");
  EXPECT_EQ(compact(layer["ks"]["s"]["k"]), "[100,100,100]");
  // Later elements first.
  EXPECT_EQ(layer["shapes"][0]["nm"].as_string(), "line");
  EXPECT_EQ(layer["shapes"][4]["nm"].as_string(), "plain");

  const Value& plain = group(layer, "plain")["it"];
  EXPECT_EQ(plain[0]["ty"].as_string(), "rc");
  EXPECT_EQ(compact(plain[0]["p"]["k"]), "[20,15]");
  EXPECT_EQ(compact(plain[0]["s"]["k"]), "[20,10]");
  EXPECT_EQ(plain[0]["d"].as_number(), 1);
  EXPECT_EQ(plain[1]["ty"].as_string(), "fl");
  EXPECT_EQ(plain[2]["ty"].as_string(), "tr");

  // A dashed outline keeps SVG's starting point: a path, not a native rectangle.
  EXPECT_EQ(group(layer, "dashed")["it"][0]["ty"].as_string(), "sh");

  const Value& rotated = group(layer, "rotated")["it"];
  EXPECT_EQ(rotated[0]["ty"].as_string(), "sh");  // rotated: a path in canvas space
  EXPECT_EQ(compact(rotated[0]["ks"]["k"]["v"][0]), "[40,10]");

  const Value& mirrored = group(layer, "mirrored")["it"];
  EXPECT_EQ(mirrored[0]["ty"].as_string(), "rc");
  EXPECT_EQ(mirrored[0]["d"].as_number(), 3);
  EXPECT_EQ(compact(mirrored[0]["p"]["k"]), "[80,15]");

  // Corners equal only before a non-uniform scale: built in own space, scale in the group.
  const Value& rounded = group(layer, "rounded-scaled")["it"];
  EXPECT_EQ(rounded[0]["ty"].as_string(), "rc");
  EXPECT_EQ(rounded[0]["r"]["k"].as_number(), 5);
  EXPECT_EQ(compact(rounded.at(rounded.size() - 1)["s"]["k"]), "[200,100]");

  // Stroke width and dashes scale with the matrix; an odd dash list repeats once.
  const Value& line = group(layer, "line")["it"];
  ASSERT_EQ(line.size(), 3u);  // path, stroke, transform: no fill
  EXPECT_EQ(compact(line[0]["ks"]["k"]["v"][1]), "[30,0]");
  EXPECT_EQ(line[1]["ty"].as_string(), "st");
  EXPECT_EQ(line[1]["w"]["k"].as_number(), 6);
  const Value& dash = line[1]["d"];
  ASSERT_EQ(dash.size(), 7u);
  EXPECT_EQ(dash[0]["n"].as_string(), "d");
  EXPECT_EQ(dash[1]["n"].as_string(), "g");
  EXPECT_EQ(dash[3]["v"]["k"].as_number(), 3);
  EXPECT_EQ(dash[5]["v"]["k"].as_number(), 9);
  EXPECT_EQ(dash[6]["n"].as_string(), "o");
}

TEST_F(SvgImportTest, GradientsAndPaintFallbacks) {
  SvgLayers out = import("gradients");
  EXPECT_TRUE(out.partial);  // the reference without a fallback
  const Value& layer = out.layers[0];
  // A diagonal in a 200 x 100 box: the end point keeps lines of equal colour
  // perpendicular, so the far corner gets the last colour.
  const Value& diag = group(layer, "diagonal")["it"][1];
  EXPECT_EQ(diag["ty"].as_string(), "gf");
  EXPECT_EQ(compact(diag["s"]["k"]), "[0,0]");
  EXPECT_EQ(compact(diag["e"]["k"]), "[80,160]");
  EXPECT_EQ(compact(diag["g"]["k"]["k"]), "[0,1,0,0,1,0,0,1,0,1,1,0.5]");
  // rotate(90) turns a left-to-right gradient into a top-to-bottom one.
  const Value& rot = group(layer, "rotated")["it"][1];
  EXPECT_EQ(compact(rot["s"]["k"]), "[0,0]");
  std::vector<double> e = numbersOf(rot["e"]["k"]);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_NEAR(e[0], 0, 1e-9);
  EXPECT_NEAR(e[1], 100, 1e-9);
  // A missing gradient paints the fallback colour, or nothing.
  const Value& fallback = group(layer, "fallback")["it"][1];
  EXPECT_EQ(fallback["ty"].as_string(), "fl");
  EXPECT_EQ(compact(fallback["c"]["k"]), "[1,0,0,1]");
  EXPECT_EQ(group(layer, "dropped")["it"].size(), 2u);  // geometry and transform only
}

TEST_F(SvgImportTest, LinearGradientDirectionUsesTheInverseTranspose) {
  struct Case {
    const char* name;
    Matrix m;
    Point p1, p2, end;
  };
  const Case cases[] = {
      {"identity", {}, {0, 0}, {10, 0}, {10, 0}},
      {"rotate 90", {0, 1, -1, 0, 0, 0}, {0, 0}, {10, 0}, {0, 10}},
      {"non-uniform diagonal", {200, 0, 0, 100, 0, 0}, {0, 0}, {1, 1}, {80, 160}},
      {"skew keeps the isolines", {1, 0, 1, 1, 0, 0}, {0, 0}, {0, 1}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ends = mapLinearGradient(c.p1, c.p2, c.m);
    ASSERT_TRUE(ends.has_value());
    EXPECT_NEAR(ends->second.x, c.end.x, 1e-9);
    EXPECT_NEAR(ends->second.y, c.end.y, 1e-9);
  }
}

TEST_F(SvgImportTest, GroupOpacityClipsAndMerging) {
  SvgLayers out = import("group-opacity");
  // Opacity over three results is applied per child (partial); the invalid clip too.
  EXPECT_TRUE(out.partial);
  ASSERT_EQ(out.layers.size(), 3u);  // three clip lists: three layers
  for (const Value& layer : out.layers.items()) {
    const Value& wrap = layer["shapes"][0];
    EXPECT_EQ(wrap["nm"].as_string(), "faded");
    const Value& tr = wrap["it"].at(wrap["it"].size() - 1);
    EXPECT_EQ(tr["o"]["k"].as_number(), 50);
  }
  EXPECT_FALSE(out.layers[0].contains("masksProperties"));  // the unusable clip
  ASSERT_EQ(out.layers[1]["masksProperties"].size(), 1u);
  EXPECT_EQ(out.layers[1]["masksProperties"][0]["mode"].as_string(), "a");
  EXPECT_FALSE(out.layers[2].contains("masksProperties"));
}

TEST_F(SvgImportTest, SubpathLengthLimit) {
  SvgLayers out = import("long-paths");
  EXPECT_TRUE(out.partial);  // 2001 vertices: rejected
  ASSERT_EQ(out.layers.size(), 1u);
  ASSERT_EQ(out.layers[0]["shapes"].size(), 1u);
  const Value& g = out.layers[0]["shapes"][0];
  EXPECT_EQ(g["nm"].as_string(), "longest");
  EXPECT_EQ(g["it"][0]["ks"]["k"]["v"].size(), 2000u);
}

TEST_F(SvgImportTest, TextLinesMergeIntoOneDocument) {
  SvgLayers out = import("text-lines");
  ASSERT_EQ(out.layers.size(), 1u);
  const Value& layer = out.layers[0];
  EXPECT_EQ(layer["ty"].as_number(), 5);
  const Value& doc = layer["t"]["d"]["k"][0]["s"];
  EXPECT_EQ(doc["t"].as_string(), "A\rB");
  EXPECT_EQ(doc["lh"].as_number(), 24);
  EXPECT_EQ(doc["s"].as_number(), 20);
  EXPECT_EQ(doc["f"].as_string(), "Noto Sans");
  EXPECT_EQ(compact(layer["ks"]["p"]["k"]), "[216,226,0]");
  EXPECT_EQ(layer["nm"].as_string(), "art");  // the only layer takes the root name
  EXPECT_EQ(out.fonts["list"][0]["fFamily"].as_string(), "Noto Sans");
}

TEST_F(SvgImportTest, ClipPathsAndMasksBecomeLayerMasks) {
  SvgLayers out = import("masks");
  EXPECT_FALSE(out.partial);
  ASSERT_EQ(out.layers.size(), 2u);
  const Value& masked = out.layers[0]["masksProperties"];
  ASSERT_EQ(masked.size(), 2u);  // the mask's shape and its rectangle
  EXPECT_EQ(masked[0]["mode"].as_string(), "a");
  EXPECT_EQ(masked[1]["mode"].as_string(), "i");
  EXPECT_EQ(compact(masked[1]["pt"]["k"]["v"][2]), "[25,25]");
  const Value& clipped = out.layers[1]["masksProperties"];
  ASSERT_EQ(clipped.size(), 2u);
  EXPECT_EQ(compact(clipped[0]["pt"]["k"]["v"][0]), "[5,5]");
  EXPECT_TRUE(clipped[0]["pt"]["k"]["c"].as_bool());  // closed although the path was open
  // Q raised to a cubic; the closing vertex equal to the first is merged.
  const Value& curve = clipped[1]["pt"]["k"];
  EXPECT_EQ(curve["v"].size(), 2u);
  EXPECT_EQ(compact(curve["o"][0]), R"([6.666666666666666,0])");
}

TEST_F(SvgImportTest, PlacementFromTheContentExtent) {
  SvgLayers out = import("extent");
  const Value& layer = out.layers[0];
  EXPECT_EQ(layer["nm"].as_string(), "Poster");  // the root title
  EXPECT_EQ(out.width, 30);                      // bounds of the geometry
  EXPECT_EQ(out.height, 80);
  EXPECT_EQ(compact(layer["ks"]["a"]["k"]), "[25,80,0]");
  const Value& it = group(layer, "tall")["it"];
  EXPECT_EQ(it[0]["ty"].as_string(), "rc");
  EXPECT_EQ(it[1]["ty"].as_string(), "fl");  // paint-order stroke: the fill above
  EXPECT_EQ(it[2]["ty"].as_string(), "st");
  EXPECT_NEAR(it[2]["w"]["k"].as_number(), 4 * std::sqrt(2.0), 1e-12);
}

TEST_F(SvgImportTest, NothingDrawableAndTheWholeDocument) {
  EXPECT_FALSE(importSvgLayers(fixture("empty"), "art", 1, kView, kPlace).has_value());
  EXPECT_FALSE(svgDocument(fixture("empty"), "art").has_value());
  auto doc = svgDocument(fixture("primitives"), "art");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->project["w"].as_number(), 200);
  EXPECT_EQ(doc->project["h"].as_number(), 100);
  EXPECT_EQ(doc->project["nm"].as_string(), "art");
  const Value& layer = doc->project["layers"][0];
  EXPECT_EQ(compact(layer["ks"]["p"]["k"]), "[100,50,0]");
  EXPECT_EQ(compact(layer["ks"]["s"]["k"]), "[100,100,100]");
  EXPECT_EQ(layer["op"].as_number(), doc->project["op"].as_number());
}

}  // namespace
}  // namespace qm::model
