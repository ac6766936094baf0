/*
 * Checks which JSON objects count as editable or animatable properties, how a path finds a
 * property in a layer or replaces it, and which tracks a layer offers. The three parts build on
 * each other: the keys in a track list have the same dotted form as the paths that are resolved
 * here, and whether a property gets a track depends on its shape. Inputs are JSON literals parsed
 * by J, and resolved properties are compared as compact text, so member order matters there.
 */
#include "engine/model/property_path.h"

#include "engine/model/tests/model_test_support.h"
#include "engine/model/tracks.h"

namespace qm::model {
namespace {

using testing::compact;
using testing::J;

// The two answers differ in a single row: keys that carry to and ti can be animated but not edited
// as plain values. A static k must be a number or a non-empty list of numbers, so [1,"2"] fails on
// its second entry. In a key, s must be a list, which is why {"t":0,"s":1} fails both checks.
TEST(EditableProperty, DecidesWhatTheEditorMayChange) {
  struct Case {
    const char* prop;
    bool editable;
    bool animatable;
  } cases[] = {
      {R"({"a":0,"k":5})", true, true},
      {R"({"a":0,"k":[1,2]})", true, true},
      {R"({"a":0,"k":[]})", false, false},
      {R"({"a":0,"k":"x"})", false, false},
      {R"({"a":0,"k":[1,"2"]})", false, false},
      {R"({"a":0,"k":5,"x":""})", false, false},          // any x key
      {R"({"s":true,"x":{"a":0,"k":1}})", false, false},  // split position
      {R"({"a":1,"k":[{"t":0,"s":[1]},{"t":5,"s":[2]}]})", true, true},
      {R"({"a":1,"k":[]})", false, false},
      {R"({"a":1,"k":[{"t":0,"s":[1],"to":[0],"ti":[0]},{"t":5,"s":[2]}]})", false, true},
      {R"({"a":1,"k":[{"t":0,"s":1}]})", false, false},
      {R"(null)", false, false},
  };
  for (const Case& c : cases) {
    Value v = J(c.prop);
    EXPECT_EQ(isEditableProperty(v), c.editable) << c.prop;
    EXPECT_EQ(isAnimatableProperty(v), c.animatable) << c.prop;
  }
  // The cast selects the pointer overload. propertyAt returns such a pointer, null when nothing
  // resolves, so its result can be passed on without a separate check.
  EXPECT_FALSE(isEditableProperty(static_cast<const Value*>(nullptr)));
}

// The first mask has no o and the second has one, so masksProperties.1.o resolves only if the
// index is honoured.
const char* kLayer =
    R"({"ind":1,"ty":4,"ks":{"p":{"a":0,"k":[1,2]},"o":{"a":0,"k":100}},"tm":{"a":0,"k":1},
  "shapes":[{"ty":"gr","it":[{"ty":"rc","s":{"a":0,"k":[1,1]}},{"ty":"fl","c":{"a":0,"k":[1,0,0,1]}}]}],
  "masksProperties":[{"pt":{"a":0,"k":{}}},{"pt":{"a":0,"k":{}},"o":{"a":0,"k":50}}],
  "ef":[{"ef":[{"v":{"a":0,"k":3}}]}],"t":{"d":{"a":0,"k":[]}}})";

// A bare name such as p is found inside ks although the path does not mention ks. Resolving asks
// for less than editing: t.d resolves with an empty k, a shape that the editable check above
// rejects.
TEST(PropertyPath, ResolvesBareNamesDottedPathsAndIndices) {
  Value layer = J(kLayer);
  struct Case {
    const char* path;
    const char* value;  // compact JSON of the property, or empty when it must not resolve
  } cases[] = {
      {"p", R"({"a":0,"k":[1,2]})"},
      {"tm", R"({"a":0,"k":1})"},  // not in ks: the layer's own field
      {"r", ""},
      {"shapes.0.it.1.c", R"({"a":0,"k":[1,0,0,1]})"},
      {"shapes.0.it.0.s", R"({"a":0,"k":[1,1]})"},
      {"masksProperties.1.o", R"({"a":0,"k":50})"},
      {"ef.0.ef.0.v", R"({"a":0,"k":3})"},
      {"t.d", R"({"a":0,"k":[]})"},
      {"shapes.0.it", ""},      // a list, not a property
      {"shapes.0", ""},         // an object without `a`
      {"shapes.9.it.0.s", ""},  // out of range
      {"shapes.x.it", ""},      // a name where an index is needed
      {"ks..p", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    const Value* prop = propertyAt(layer, c.path);
    if (!*c.value) {
      EXPECT_EQ(prop, nullptr) << c.path;
    } else {
      // Stops the test here on null, because the next line dereferences the pointer.
      ASSERT_NE(prop, nullptr) << c.path;
      EXPECT_EQ(compact(*prop), c.value) << c.path;
    }
  }
  auto changed = setPropertyAt(layer, "masksProperties.1.o", J(R"({"a":0,"k":10})"));
  ASSERT_TRUE(changed);
  EXPECT_EQ((*changed)["masksProperties"][1]["o"]["k"].as_number(), 10);
  // Writing one mask property leaves the shapes branch identical to the one in the source layer.
  EXPECT_TRUE((*changed)["shapes"].identical(layer["shapes"]));
  // A path that does not resolve for reading is refused for writing too, so the call cannot create
  // a property.
  EXPECT_FALSE(setPropertyAt(layer, "shapes.0", J("{}")));
}

class Tracks : public testing::EnglishCatalogue {};

// Joins key and label in list order, so one vector comparison covers the paths, the wording and
// the order of the tracks.
std::vector<std::string> tracksOf(const Value& layer) {
  std::vector<std::string> out;
  for (const Track& t : trackList(layer)) out.push_back(t.key + "=" + t.label);
  return out;
}

// Order follows the kind of item, not its place in the file: the fill at index 3 comes before the
// stroke at index 2, and the trim at index 1 comes last, yet each key keeps its real index.
// Rotation is left out because it has an x, while the curved position stays because being
// animatable is enough. The positions of the rectangle and of the group transform get no track.
TEST_F(Tracks, ShapeLayerListsTransformGeometryPaintsTrimAndMasks) {
  Value layer = J(
      R"({"ind":1,"ty":4,"ks":{"p":{"a":1,"k":[{"t":0,"s":[0,0],"to":[1,1],"ti":[0,0]},{"t":9,"s":[5,5]}]},
    "a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0,"x":"time"},"o":{"a":0,"k":100}},
    "shapes":[{"ty":"gr","it":[
      {"ty":"rc","s":{"a":0,"k":[10,10]},"p":{"a":0,"k":[0,0]},"r":{"a":0,"k":2}},
      {"ty":"tm","s":{"a":0,"k":0},"e":{"a":0,"k":100},"o":{"a":0,"k":0}},
      {"ty":"st","c":{"a":0,"k":[0,0,0,1]},"o":{"a":0,"k":100},"w":{"a":0,"k":2}},
      {"ty":"fl","c":{"a":0,"k":[1,1,1,1]},"o":{"a":0,"k":100}},
      {"ty":"tr","p":{"a":0,"k":[0,0]}}]}],
    "masksProperties":[{"pt":{"a":0,"k":{"v":[]}},"o":{"a":0,"k":100},"x":{"a":0,"k":0}}]})");
  EXPECT_EQ(tracksOf(layer),
            (std::vector<std::string>{
                "p=Position", "a=Anchor", "s=Scale", "o=Opacity", "shapes.0.it.0.s=Size",
                "shapes.0.it.0.r=Corner radius", "shapes.0.it.3.c=Fill color",
                "shapes.0.it.3.o=Fill transparency", "shapes.0.it.2.c=Stroke color",
                "shapes.0.it.2.o=Stroke transparency", "shapes.0.it.2.w=Stroke width",
                "shapes.0.it.1.s=Trim start", "shapes.0.it.1.e=Trim end",
                "shapes.0.it.1.o=Trim offset", "masksProperties.0.o=Mask 1 opacity",
                "masksProperties.0.x=Mask 1 expansion", "masksProperties.0.pt=Mask 1 path"}));
}

// Of the three values in the effect of type 29 only the first gets a track, and the effect of type
// 99 gets none. The empty ks adds nothing, so each list holds just the special tracks.
TEST_F(Tracks, TextTimeRemapEffectsAndStars) {
  Value text = J(R"({"ind":1,"ty":5,"ks":{},"t":{"d":{"a":1,"k":[{"t":0,"s":{"t":"a","s":5}}]}}})");
  EXPECT_EQ(tracksOf(text), std::vector<std::string>{"t.d=Text"});
  Value precomp = J(R"({"ind":1,"ty":0,"ks":{},"tm":{"a":0,"k":1}})");
  EXPECT_EQ(tracksOf(precomp), std::vector<std::string>{"tm=Time remapping"});
  Value star = J(R"({"ind":1,"ty":4,"ks":{},"shapes":[{"ty":"gr","it":[
      {"ty":"sr","sy":1,"pt":{"a":0,"k":5},"or":{"a":0,"k":10},"ir":{"a":0,"k":4}},{"ty":"tr"}]}],
    "ef":[{"ty":29,"ef":[{"v":{"a":0,"k":25}},{"v":{"a":0,"k":1}},{"v":{"a":0,"k":0}}]},{"ty":99,"ef":[{"v":{"a":0,"k":1}}]}]})");
  EXPECT_EQ(tracksOf(star),
            (std::vector<std::string>{"shapes.0.it.0.pt=Points", "shapes.0.it.0.or=Outer radius",
                                      "shapes.0.it.0.ir=Inner radius",
                                      "ef.0.ef.0.v=Gaussian blur · Blurriness"}));
}

}  // namespace
}  // namespace qm::model
