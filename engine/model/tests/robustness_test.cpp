// Every model operation on content it does not expect: real corpus layers and a
// fixture whose fields are swapped, one at a time, for values of every other
// kind. Nothing may crash, and whatever an operation returns is still a document.
#include <filesystem>
#include <functional>

#include "engine/model/acceptance.h"
#include "engine/model/create.h"
#include "engine/model/document.h"
#include "engine/model/effects.h"
#include "engine/model/fonts.h"
#include "engine/model/gradients.h"
#include "engine/model/layer_ops.h"
#include "engine/model/lottie_writer.h"
#include "engine/model/masks.h"
#include "engine/model/mattes.h"
#include "engine/model/repair.h"
#include "engine/model/shape_style.h"
#include "engine/model/tests/model_test_support.h"
#include "engine/model/tracks.h"
#include "engine/model/unsupported.h"
#include "engine/testing/public_corpus.h"

namespace qm::model {
namespace {

namespace fs = std::filesystem;
using testing::J;

// Runs every operation on every layer of the composition; returns how many
// operations produced a result.
int exercise(const Value& comp) {
  int results = 0;
  // An empty optional means the operation declined, which is a valid outcome. A result that is
  // present is counted and must still hold a layer list.
  auto check = [&](const std::optional<Value>& out) {
    if (!out) return;
    ++results;
    EXPECT_TRUE((*out)["layers"].is_array());
  };
  const Value& layers = comp["layers"];
  std::vector<LayerId> all;
  for (const Value& layer : layers.items())
    if (auto id = layerIdOf(layer)) all.push_back(*id);
  // Each call gets the original layer or composition, not the result of the call before it, so an
  // operation that declines cannot hide a problem in the next one. Results at layer level are
  // dropped, as those calls only have to return.
  for (const Value& layer : layers.items()) {
    (void)trackList(layer);
    (void)unsupportedInLayer(layer);
    (void)listPaints(layer);
    (void)listLayerEffects(layer);
    (void)shiftLayerTime(layer, 3);
    (void)offsetPosition(layer["ks"]["p"], 1, 1);
    // Two families times three kinds makes six conversions for each layer, including layers that
    // have no shapes at all.
    for (PaintFamily f : {PaintFamily::Fill, PaintFamily::Stroke}) {
      for (PaintKind k : {PaintKind::Solid, PaintKind::Linear, PaintKind::Radial})
        (void)setPaintKind(layer, f, k);
      (void)addPaint(layer, f);
      (void)removePaint(layer, f);
    }
    (void)insertTrimPaths(layer);
    (void)insertRepeater(layer);
    (void)readGroupTransform(layer, {0});
    (void)writeGroupTransform(layer, {0}, {});
    for (int ty : {20, 21, 25, 29}) (void)addLayerEffect(layer, ty);
    (void)removeLayerEffect(layer, 0);
    (void)addMask(layer, rectanglePath(0, 0, 1, 1));
    (void)removeMask(layer, 0);
    (void)applyCrop(layer, {0.1, 0.1, 0.5, 0.5}, 100, 100);
    (void)cropBounds(layer, 100, 100);
    // Items are passed whatever their type, so the reader also meets groups and solid paints that
    // hold no gradient.
    for (const Value& item : layer["shapes"].items()) (void)readGradient(item);
    auto id = layerIdOf(layer);
    // The operations below find their layer by id. A layer without one has already been through
    // the calls above and is skipped from here on.
    if (!id) continue;
    (void)duplicateLayerRecord(layer, 999);
    (void)layerWithDescendants(comp, *id);
    (void)matteSourceOf(comp, *id);
    // Splits one frame after the in point, so an ip of 0 gives frame 1. An ip that is not a number
    // counts as 0.
    if (auto split = splitLayerAt(comp, *id, numberOr(layer["ip"], 0) + 1)) check(split->comp);
    check(expandPrecomp(comp, *id));
    check(ungroupLayer(comp, *id));
    for (int mode = 0; mode <= 4; ++mode) check(setTrackMatte(comp, *id, mode));
    PrecomposeResult pre = precomposeLayers(comp, {*id});
    check(pre.comp);
    if (auto group = groupLayers(comp, {*id})) check(group->comp);
  }
  (void)matteGroups(layers);
  (void)repairMattes(layers, layers);
  // The second list lacks the first layer, so references to that layer have lost their target.
  // Needing two layers keeps the shortened list from being empty.
  if (layers.size() > 1) (void)repairMattes(layers, layers.erase(std::size_t{0}));
  (void)registerFont(comp, {"Arial", 700, true});
  (void)pruneUnusedImages(comp);
  (void)stripEditorFields(comp);
  return results;
}

TEST(Robustness, EveryOperationOnEveryCorpusLayer) {
  QM_REQUIRE_CORPUS();
  int results = 0, documents = 0;
  for (const auto& entry : fs::recursive_directory_iterator(test_corpus::dir())) {
    if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
    LottieImport imported = importLottieText(testing::readText(entry.path().string()));
    // Files that import refuses are passed over and not counted, so the corpus may hold JSON of
    // other kinds.
    if (!imported.ok()) continue;
    // Adds the file name to failures reported inside exercise, which does not know where its
    // composition came from.
    SCOPED_TRACE(entry.path().string());
    results += exercise(*imported.project);
    // exercise looks at one composition and does not descend into assets, so each asset that has
    // layers is viewed and run separately. Image assets have no layers and are left out.
    for (const Value& asset : (*imported.project)["assets"].items())
      if (asset["layers"].is_array())
        results += exercise(compositionView(*imported.project, {idText(asset["id"])}));
    ++documents;
  }
  // Without these floors the test would pass even if no file were found or nearly all operations
  // declined.
  EXPECT_GT(documents, 100);
  EXPECT_GT(results, 1000);
}

// The layers depend on one another so that a single swap can break a link: layer 2 has parent 1
// and names layer 3 in tp, layer 4 refers to comp_0, and layer 5 refers to image_1. When extending
// the fixture, keep these ids and references matching.
const char* kFixture = R"({"v":"5.12.2","fr":30,"ip":0,"op":60,"w":100,"h":100,"assets":[
  {"id":"comp_0","layers":[{"ind":1,"ty":4,"ip":0,"op":60,"ks":{"p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0}}}]},
  {"id":"image_1","w":10,"h":10,"p":"data:x","e":1}],
 "fonts":{"list":[{"fName":"A","fFamily":"A","fStyle":"Bold","fWeight":"700"}]},
 "layers":[
  {"ind":1,"ty":3,"ip":0,"op":60,"ks":{"p":{"a":0,"k":[5,5,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}},
  {"ind":2,"ty":4,"parent":1,"ip":0,"op":60,"tt":1,"tp":3,
   "ks":{"p":{"a":1,"k":[{"t":0,"s":[0,0,0],"to":[1,1,0],"ti":[0,0,0]},{"t":30,"s":[9,9,0]}]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}},
   "shapes":[{"ty":"gr","it":[{"ty":"sr","sy":1,"pt":{"a":0,"k":5},"or":{"a":0,"k":10},"ir":{"a":0,"k":4},"p":{"a":0,"k":[0,0]},"r":{"a":0,"k":0}},
     {"ty":"gf","t":1,"g":{"p":2,"k":{"a":0,"k":[0,1,1,1,1,0,0,0]}},"s":{"a":0,"k":[0,0]},"e":{"a":0,"k":[1,0]},"o":{"a":0,"k":100}},
     {"ty":"st","c":{"a":0,"k":[0,0,0,1]},"o":{"a":0,"k":100},"w":{"a":0,"k":2}},{"ty":"tr","p":{"a":0,"k":[0,0]}}]}],
   "masksProperties":[{"nm":"裁切","pt":{"a":1,"k":[{"t":0,"s":[{"v":[[0,0],[1,1]],"i":[[0,0],[0,0]],"o":[[0,0],[0,0]],"c":true}]}]},"o":{"a":0,"k":100},"x":{"a":0,"k":0},"mode":"a"}],
   "ef":[{"ty":29,"ix":1,"ef":[{"v":{"a":0,"k":25}},{"v":{"a":0,"k":1}},{"v":{"a":0,"k":0}}]}]},
  {"ind":3,"ty":4,"td":1,"ip":0,"op":60,"ks":{},"shapes":[{"ty":"gr","it":[{"ty":"sh","ks":{"a":0,"k":{"v":[[0,0],[1,0]],"i":[[0,0],[0,0]],"o":[[0,0],[0,0]],"c":false}}},{"ty":"tr"}]}]},
  {"ind":4,"ty":0,"refId":"comp_0","ip":0,"op":60,"st":2,"ks":{"p":{"a":0,"k":[0,0,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":50}}},
  {"ind":5,"ty":2,"refId":"image_1","ip":0,"op":60,"crop":{"x":0,"y":0,"w":0.5,"h":0.5},"ks":{}},
  {"ind":6,"ty":5,"ip":0,"op":60,"ks":{},"t":{"d":{"a":1,"k":[{"t":0,"s":{"t":"hi","s":10,"f":"A"}}]},"a":[{}]}}]})";

// Every container position of the fixture, as paths.
void collectPaths(const Value& v, Value::Path& at, std::vector<Value::Path>& out) {
  // Walks depth first with one shared path that is pushed before the descent and popped after it,
  // so it is empty again at the end. {"a":[5]} gives two paths, a and then a with index 0. The
  // root itself is not listed, so the whole document is never swapped.
  if (v.is_object()) {
    for (const Member& m : v.members()) {
      at.emplace_back(std::string(m.name()));
      out.push_back(at);
      collectPaths(m.value, at, out);
      at.pop_back();
    }
  } else if (v.is_array()) {
    for (std::size_t i = 0; i < v.size(); ++i) {
      at.emplace_back(i);
      out.push_back(at);
      collectPaths(v[i], at, out);
      at.pop_back();
    }
  }
}

// More than 200 paths with nine replacements each give at least 1809 documents, and every one
// differs from the fixture in a single position.
TEST(Robustness, FieldsOfTheWrongKindNeverCrash) {
  Value fixture = J(kFixture);
  std::vector<Value::Path> paths;
  Value::Path at;
  collectPaths(fixture, at, paths);
  ASSERT_GT(paths.size(), 200u);
  // The values cover each JSON kind plus some awkward ones. 1e300 fits no integer type, so code
  // that turns a number into an index or frame has to check its range first, and the last entry
  // looks like keyframes but has text for its time.
  const Value replacements[] = {Value(),         Value("x"),           Value(-1.5),
                                Value(1e300),    Value(true),          Value::array(),
                                Value::object(), J(R"([1,"x",null])"), J(R"({"k":[{"t":"x"}]})")};
  int accepted = 0;
  for (const Value::Path& path : paths) {
    for (const Value& replacement : replacements) {
      // set_in returns a new document and leaves the fixture as it was, so swaps do not add up.
      Value doc = fixture.set_in(path, replacement);
      LottieImport imported = importLottieValue(doc);
      // Refusing a document is a valid outcome; only accepted ones go on to the operations.
      if (!imported.ok()) continue;
      ++accepted;
      Value project = *imported.project;
      exercise(project);
      // The view is requested even when the swap has changed the asset list or the id, so looking
      // up a composition that is gone must work too.
      exercise(compositionView(project, {"comp_0"}));
      std::string text = writeLottie(project);
      LottieImport again = importLottieText(text);
      ASSERT_TRUE(again.ok());
      // Written text must be a fixed point: importing it and writing it again gives the same text.
      // This fails if import still finds something to repair in the writer's own output.
      EXPECT_EQ(writeLottie(*again.project), text);
    }
  }
  // Guards against a hollow pass: of the 1809 or more documents, over 1000 must get past import.
  EXPECT_GT(accepted, 1000);
}

}  // namespace
}  // namespace qm::model
