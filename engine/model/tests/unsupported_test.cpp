/*
 * Tests the report of layer features that cannot be edited directly, first for single layers and
 * then for a whole document. The per-layer checks compare label and detail together; the document
 * check goes on to the notice shown after an import, which is built from the report's labels.
 */
#include "engine/model/unsupported.h"

#include "engine/model/tests/model_test_support.h"

namespace qm::model {
namespace {

using testing::J;

class Unsupported : public testing::EnglishCatalogue {};

// Joins label and detail with a bar, so a feature without detail ends in one, as in
// "Auto-orient|".
std::vector<std::string> labelsOf(const char* layer) {
  std::vector<std::string> out;
  for (const UnsupportedFeature& f : unsupportedInLayer(J(layer)))
    out.push_back(f.label + "|" + f.detail);
  return out;
}

TEST_F(Unsupported, ReportsEachFeatureWithItsDetail) {
  using V = std::vector<std::string>;
  // An empty x is no expression: two properties carry the member, but one is counted.
  EXPECT_EQ(
      labelsOf(
          R"J({"ind":1,"ty":4,"ks":{"p":{"a":0,"k":[0,0],"x":"wiggle(1,2)"},"r":{"a":0,"k":0,"x":""}}})J"),
      V{"Expressions|1 properties"});
  EXPECT_EQ(labelsOf(R"({"ind":1,"ty":4,"ddd":1,"ao":1})"),
            (V{"3D layer|The canvas shows it flat", "Auto-orient|"}));
  EXPECT_EQ(labelsOf(R"({"ind":1,"ty":4,"sr":2})"), V{"Time stretch|sr 2"});
  EXPECT_TRUE(labelsOf(R"({"ind":1,"ty":0,"sr":2})").empty());  // precompositions may stretch
  EXPECT_TRUE(labelsOf(R"({"ind":1,"ty":4,"sr":1,"ddd":0,"ao":0})").empty());
  EXPECT_EQ(labelsOf(R"({"ind":1,"ty":5,"t":{"a":[{},{}]}})"), V{"Text animator|2 animators"});
  // An effect is listed by its name, else by its type number, else by its position counted from 1.
  EXPECT_EQ(labelsOf(R"({"ind":1,"ty":4,"ef":[{"ty":5,"nm":"Glow"},{"ty":7},{}]})"),
            V{"Effects|Glow、7、Effect 3"});
}

TEST_F(Unsupported, ADropShadowWithTooFewParametersIsUnrecognised) {
  // Two parameters are too few for a drop shadow, so it is listed like any other effect.
  EXPECT_EQ(
      labelsOf(
          R"({"ind":1,"ty":4,"ef":[{"ty":25,"nm":"Shadow","ef":[{"v":{"k":1}},{"v":{"k":1}}]}]})"),
      std::vector<std::string>{"Effects|Shadow"});
}

TEST_F(Unsupported, ExpressionsAreCountedToDepthTenOnly) {
  std::string deep = R"({"ind":1,"ty":4,"a":)";
  // depth 1..11: the object at depth 11 is not counted.
  for (int i = 0; i < 11; ++i) deep += R"({"x":"e","n":)";
  // The innermost n needs a value before the eleven objects are closed.
  deep += "0";
  for (int i = 0; i < 11; ++i) deep += "}";
  deep += "}";
  EXPECT_EQ(labelsOf(deep.c_str()), std::vector<std::string>{"Expressions|10 properties"});
  // Names and references are not searched.
  EXPECT_TRUE(labelsOf(R"({"ind":1,"ty":4,"nm":{"x":"e"},"refId":{"x":"e"}})").empty());
}

TEST_F(Unsupported, NoticeListsDistinctLabelsOfAllCompositions) {
  Value doc = J(R"({"layers":[{"ind":1,"ty":4,"ddd":1},{"ind":2,"ty":4,"ddd":1}],
    "assets":[{"id":"comp_0","layers":[{"ind":1,"ty":4,"ao":1}]}]})");
  UnsupportedReport report = unsupportedContent(doc);
  // Labels appear once each, while features keeps an entry per layer: two 3D layers and one
  // auto-oriented. The main composition comes before the assets, so index 2 belongs to comp_0.
  EXPECT_EQ(report.labels, (std::vector<std::string>{"3D layer", "Auto-orient"}));
  EXPECT_EQ(report.features.size(), 3u);
  EXPECT_EQ(report.features[2].composition, "comp_0");
  EXPECT_EQ(importNotice(report),
            "Imported successfully; contains 3D layer、Auto-orient, not directly editable yet");
  // With no labels to list, the notice falls back to a general wording.
  EXPECT_EQ(importNotice(UnsupportedReport{}),
            "Imported successfully. Complex layers can be previewed; some properties are not "
            "editable yet");
}

}  // namespace
}  // namespace qm::model
