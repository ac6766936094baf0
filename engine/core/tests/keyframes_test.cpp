// The keyframe actions of the store: toggles, moves, removal, easing and the
// key clipboard, with their refusals and undo round trips.
#include "engine/model/keyframes.h"

#include <string>
#include <vector>

#include "engine/core/tests/store_test_support.h"
#include "engine/model/property_path.h"

namespace qm::core::testing {
namespace {

// A shape layer whose position has linear keys at the given frames (x = the frame).
std::string keyedLayer(int id, std::string_view name, std::vector<int> frames,
                       bool locked = false) {
  // The layer starts from the static position of shapeLayer, which the toggle test below reads
  // back as [256,256,0]. Keys replace it further down.
  Value layer = J(shapeLayer(id, name));
  json::ArrayBuilder keys;
  // The x value of a key repeats its frame, so a key can be recognised after it has moved: one
  // made at 10 still holds [10,0,0] once it is pasted at 50.
  for (int f : frames)
    keys.push(J("{\"t\":" + std::to_string(f) + ",\"s\":[" + std::to_string(f) +
                ",0,0],\"i\":{\"x\":[1],\"y\":[1]},\"o\":{\"x\":[0],\"y\":[0]}}"));
  Value k = model::normalizeKeyframes(keys.build());
  // An empty frame list leaves the position static instead of writing a track without keys. That
  // is the starting state the toggle tests need.
  if (!frames.empty()) layer = layer.set_in({"ks", "p"}, Value::object({{"a", 1}, {"k", k}}));
  if (locked) layer = layer.set("locked", true);
  return compact(layer);
}

std::string list(std::initializer_list<std::string> layers) {
  std::string out = "[";
  // The opening bracket makes the length 1, so a length above 1 means a layer has already been
  // written and a comma is due.
  for (const std::string& l : layers) out += (out.size() > 1 ? "," : "") + l;
  return out + "]";
}

// Builds the JSON key list that the commands take, with one property for all the references. For
// example, refs({{1, 20}}) gives [{"layerId":1,"prop":"p","time":20}]. A key is addressed by its
// time, so a reference has to name the frame where the key is now, not where it began.
std::string refs(std::initializer_list<std::pair<int, int>> idFrames, std::string prop = "p") {
  std::string out = "[";
  for (auto [id, f] : idFrames)
    out += std::string(out.size() > 1 ? "," : "") + R"({"layerId":)" + std::to_string(id) +
           R"(,"prop":")" + prop + R"(","time":)" + std::to_string(f) + "}";
  return out + "]";
}

// Drives the store through named commands and then reads the result from the store instance
// itself, so a test checks the document as well as the command's answer. The lookups follow the
// open composition: with comp_1 open, times(1) reads the inner layer 1, not the one in the root.
class KeyframesTest : public StoreTest {
 protected:
  // Key times of a layer's track, in list order.
  std::vector<double> times(LayerId id, std::string_view prop = "p") {
    // The list also comes back empty for a missing layer or property, so an expected V{} does not
    // by itself prove that the layer exists.
    std::vector<double> out;
    const Value* layer = in.findLayer(id);
    if (!layer) return out;
    const Value* p = model::propertyAt(*layer, prop);
    if (p)
      for (const Value& k : model::keysOf(*p).items()) out.push_back(model::keyTime(k));
    return out;
  }
  // The layer and the property must exist and the index must be in range, since nothing is checked
  // here. The result refers into the document, so copy it if it has to outlive the next command.
  const Value& key(LayerId id, std::size_t index, std::string_view prop = "p") {
    return (*model::propertyAt(*in.findLayer(id), prop))["k"][index];
  }
  // An id joins layer, property and time, as in 1:p:7, so it changes when its key moves.
  std::vector<std::string> selectedKeyIds() {
    std::vector<std::string> out;
    for (const KeyRef& k : in.state.selectedKeys) out.push_back(k.id());
    return out;
  }
  void select(LayerId id) { run("setSelection", "{\"ids\":[" + std::to_string(id) + "]}"); }
  void frame(int f) { run("setFrame", "{\"frame\":" + std::to_string(f) + "}"); }
  // Runs until undo reports that no step is left, so the tests need not know how many steps were
  // recorded.
  void undoAll() {
    while (in.undo()) {
    }
  }
};

using V = std::vector<double>;
using S = std::vector<std::string>;

// Follows one key through its whole life on a static position: refused without a selection, added,
// removed, then undone back to the same document text.
TEST_F(KeyframesTest, ToggleKeyAddsSelectsRemovesAndUndoes) {
  open(project(list({keyedLayer(1, "A", {})})));
  const std::string before = compact(root());
  // A refusal is an ordinary answer with a message key. Bad input is different: those calls pass
  // true as the third argument of run.
  EXPECT_EQ(run("toggleKey", R"({"key":"p"})")["refused"]["key"].as_string(), "请先选择一个图层");

  select(1);
  frame(7);
  Value on = run("toggleKey", R"({"key":"p"})");
  EXPECT_TRUE(on["enabled"].as_bool());
  EXPECT_TRUE(on["changed"].as_bool());
  EXPECT_EQ(times(1), V{7});
  // The new key takes over the static value, so adding it does not make the layer jump.
  EXPECT_EQ(key(1, 0)["s"].dump(), "[256,256,0]");
  EXPECT_EQ(selectedKeyIds(), S{"1:p:7"});

  // The playhead is still at 7, where the key is, so the same command now removes it. It was the
  // last key, and the property turns static again.
  Value off = run("toggleKey", R"({"key":"p"})");
  EXPECT_FALSE(off["enabled"].as_bool());
  EXPECT_FALSE(model::isAnimated(*model::propertyAt(*in.findLayer(1), "p")));
  EXPECT_TRUE(in.state.selectedKeys.empty());
  // Two steps for the two toggles. Selecting the layer and moving the playhead record none.
  EXPECT_EQ(undoSteps(), 2u);
  undoAll();
  EXPECT_EQ(compact(root()), before);
  // An unknown transform key is bad input.
  run("toggleKey", R"({"key":"x"})", true);
}

TEST_F(KeyframesTest, TimelineTransformKeysSkipLockedAndKeyedLayers) {
  // 1 has no key, 2 is locked, 3 already has a key at frame 10.
  open(project(
      list({keyedLayer(1, "A", {}), keyedLayer(2, "B", {}, true), keyedLayer(3, "C", {10, 30})})));
  const std::string before = compact(root());
  Value added =
      run("setTimelineTransformKeys", R"({"key":"p","ids":[1,2,3],"frame":10,"enabled":true})");
  // Layer 2 is passed over because it is locked and layer 3 because it already has a key at 10,
  // which leaves layer 1.
  EXPECT_EQ(added["added"].size(), 1u);
  EXPECT_EQ(times(1), V{10});
  EXPECT_EQ(times(2), V{});
  EXPECT_EQ(selectedKeyIds(), S{"1:p:10"});
  EXPECT_EQ(undoSteps(), 1u);

  // Now both named layers have a key at 10 and both lose it, while layer 3 keeps its other key at
  // 30.
  Value removed =
      run("setTimelineTransformKeys", R"({"key":"p","ids":[1,3],"frame":10,"enabled":false})");
  EXPECT_EQ(removed["removed"].size(), 2u);
  EXPECT_EQ(times(3), V{30});
  EXPECT_TRUE(in.state.selectedKeys.empty());
  // With nothing left to remove, the call answers changed false and adds no step, so the count
  // stays at 2.
  Value again =
      run("setTimelineTransformKeys", R"({"key":"p","ids":[1,3],"frame":10,"enabled":false})");
  EXPECT_FALSE(again["changed"].as_bool());
  EXPECT_EQ(undoSteps(), 2u);
  // An id that no layer has is an error, whereas the locked layer above was passed over silently.
  EXPECT_EQ(run("setTimelineTransformKeys", R"({"key":"p","ids":[9],"frame":1,"enabled":true})",
                true)["code"]
                .as_string(),
            "LAYER_NOT_FOUND");

  // The toggle adds where missing unless every selected layer has the key.
  undoAll();
  EXPECT_EQ(compact(root()), before);
  run("setSelection", R"({"ids":[1,3]})");
  frame(10);
  // Layer 1 has no key at 10 and layer 3 has one. One missing key is enough to make the toggle
  // add, so layer 3 stays as it was.
  run("toggleTimelineTransformKeys", R"({"key":"p"})");
  EXPECT_EQ(times(1), V{10});
  // The parentheses are needed because the preprocessor would otherwise split the braced list at
  // its comma.
  EXPECT_EQ(times(3), (V{10, 30}));
  // Both layers have the key by now, so this time the toggle removes it from both.
  run("toggleTimelineTransformKeys", R"({"key":"p"})");
  EXPECT_EQ(times(1), V{});
  EXPECT_EQ(times(3), V{30});
}

TEST_F(KeyframesTest, MovesStayBetweenNeighboursAndThePlayheadFollows) {
  Value p = project(list({keyedLayer(1, "A", {10, 20, 30})}));
  open(p.set("ip", 5));  // the playhead counts from the composition's first frame
  struct Case {
    std::string from;
    int delta;
    V expected;
  };
  // Moves stop one frame short of a neighbour: 20 plus 15 would be 35, but the key at 30 holds it
  // at 29, and going back the key at 10 holds it at 11. Keys moved together keep their spacing: 10
  // and 20 stop at 5 and 15, where the composition starts, and 20 and 30 stop at 109 and 119, its
  // last frame.
  for (const Case& c :
       {Case{refs({{1, 20}}), 15, V{10, 29, 30}}, Case{refs({{1, 20}}), -15, V{10, 11, 30}},
        Case{refs({{1, 10}, {1, 20}}), -100, V{5, 15, 30}},
        Case{refs({{1, 20}, {1, 30}}), 500, V{10, 109, 119}},
        Case{refs({{1, 10}}), 0, V{10, 20, 30}}}) {
    const std::string before = compact(root());
    Value moved = run("moveTimelineKeys",
                      "{\"keys\":" + c.from + ",\"delta\":" + std::to_string(c.delta) + "}");
    EXPECT_EQ(times(1), c.expected) << c.from << " by " << c.delta;
    // A delta of 0 is valid input that changes nothing. It leaves no step either, so the undo that
    // follows has nothing to take back.
    EXPECT_EQ(moved["changed"].as_bool(), c.delta != 0);
    in.undo();
    EXPECT_EQ(compact(root()), before);
  }

  select(1);
  run("setSelectedKeys", "{\"keys\":" + refs({{1, 20}}) + "}");
  // No layer is given, so the selected one is used. The requested frame 80 lies beyond the key at
  // 30, so the key stops at 29 and the answer reports that frame.
  Value one = run("moveKey", R"({"prop":"p","from":20,"to":80})");
  EXPECT_EQ(one["time"].as_number(), 29);
  EXPECT_EQ(times(1), (V{10, 29, 30}));
  // The key is at frame 29 and the composition starts at 5, so the playhead reads 29 - 5 = 24.
  EXPECT_EQ(in.state.playheadFrame, 24);
  EXPECT_EQ(selectedKeyIds(), S{"1:p:29"});
  // Layer 1 has no key at 21. A wrong source frame is an error and is not matched to the nearest
  // key.
  EXPECT_EQ(run("moveKey", R"({"prop":"p","from":21,"to":25})", true)["code"].as_string(),
            "NOT_FOUND");
}

// The test moves clockMs by hand, which makes the time between two moves exact and the one-second
// limit testable from both sides.
TEST_F(KeyframesTest, MergeKeysMakeOneStepWithinASecond) {
  open(project(list({keyedLayer(1, "A", {10, 40})})));
  select(1);
  run("setSelectedKeys", "{\"keys\":" + refs({{1, 10}}) + "}");
  run("moveSelectedKeys", R"({"delta":1})");
  // At 999 ms the second move joins the first, giving 10 to 12 in one step. At the full 1000 ms
  // further down, the next move starts a step of its own.
  clockMs += 999;
  run("moveSelectedKeys", R"({"delta":1})");
  EXPECT_EQ(times(1), (V{12, 40}));
  EXPECT_EQ(selectedKeyIds(), S{"1:p:12"});
  EXPECT_EQ(undoSteps(), 1u);
  clockMs += 1000;
  run("moveSelectedKeys", R"({"delta":1})");
  EXPECT_EQ(undoSteps(), 2u);

  // A drag passes its own key; a step without it is new.
  std::string drag = R"(,"mergeKey":"drag-1"})";
  // The references follow the key from 40 to 42 to 44, because each move changes the time by which
  // it is found. The two calls with the shared merge key count as one step, the third in all.
  run("moveTimelineKeys", "{\"keys\":" + refs({{1, 40}}) + ",\"delta\":2" + drag);
  clockMs += 500;
  run("moveTimelineKeys", "{\"keys\":" + refs({{1, 42}}) + ",\"delta\":2" + drag);
  EXPECT_EQ(undoSteps(), 3u);
  run("moveTimelineKeys", "{\"keys\":" + refs({{1, 44}}) + ",\"delta\":2}");
  EXPECT_EQ(undoSteps(), 4u);
  EXPECT_EQ(times(1), (V{13, 46}));
}

TEST_F(KeyframesTest, CopyAndPasteAtAnotherFrame) {
  open(project(list({keyedLayer(1, "A", {10, 14, 30})})));
  const std::string before = compact(root());
  Value copied = run("copyKeys", "{\"keys\":" + refs({{1, 10}, {1, 14}}) + "}");
  EXPECT_EQ(copied["count"].as_number(), 2);
  EXPECT_EQ(copied["firstFrame"].as_number(), 10);
  EXPECT_EQ(noticeKey(), "已复制 {0} 个关键帧，⌘V 粘贴到当前帧");
  EXPECT_EQ(compact(root()), before);  // copying changes no document
  EXPECT_EQ(run("keyClipboard")["entries"].size(), 2u);

  // The earliest copied key lands on the given frame and the others keep their distance: 10 and 14
  // become 50 and 54.
  Value pasted = run("pasteKeys", R"({"frame":50})");
  EXPECT_EQ(times(1), (V{10, 14, 30, 50, 54}));
  EXPECT_EQ(key(1, 3)["s"].dump(), "[10,0,0]");  // the copied value
  EXPECT_EQ(selectedKeyIds(), (S{"1:p:50", "1:p:54"}));
  EXPECT_EQ(noticeKey(), "已粘贴 {0} 个关键帧");
  EXPECT_EQ(pasted["keys"].size(), 2u);
  // Both pasted keys belong to one step, so a single undo removes them.
  in.undo();
  EXPECT_EQ(compact(root()), before);

  // At the last frame both land on 119, the second replacing the first.
  frame(119);
  // Without a frame in the input, the paste goes to the playhead.
  EXPECT_EQ(run("pasteKeys")["keys"].size(), 1u);
  EXPECT_EQ(times(1), (V{10, 14, 30, 119}));
}

TEST_F(KeyframesTest, PastingElsewhereGivesNothing) {
  // The inner layer shares id 1 with the root layer but has keys at 0 and 5 instead of 10 and 20,
  // so the times show which of the two was touched.
  std::string inner = list({keyedLayer(1, "Inner", {0, 5})});
  std::string precomp =
      R"({"ddd":0,"ind":2,"ty":0,"nm":"P","refId":"comp_1","sr":1,"ks":{},"ao":0,"w":512,"h":512,"ip":0,"op":120,"st":0,"bm":0})";
  Value rootDoc =
      project(list({keyedLayer(1, "A", {10, 20}), precomp}),
              R"([{"id":"comp_1","w":512,"h":512,"ip":0,"op":120,"layers":)" + inner + "}]");
  Document a, b;
  a.id = "a";
  a.project = rootDoc;
  b.id = "b";
  b.project = rootDoc;  // the same layer ids in another document
  std::vector<Document> docs;
  docs.push_back(std::move(a));
  docs.push_back(std::move(b));
  in.replaceWorkspace(std::move(docs), Value::array(), "a");

  run("copyKeys", "{\"keys\":" + refs({{1, 10}}) + "}");
  // Entering comp_1 is enough to make the clipboard read as null, although a layer 1 with a keyed
  // position exists there too. A matching id must not let keys land on a different layer.
  in.setCompPath({"comp_1"});
  EXPECT_TRUE(run("keyClipboard").is_null());
  Value inPrecomp = run("pasteKeys", R"({"frame":50})");
  EXPECT_EQ(inPrecomp["refused"]["key"].as_string(), "没有可粘贴的关键帧");
  EXPECT_EQ(inPrecomp["keys"].size(), 0u);
  EXPECT_EQ(times(1), (V{0, 5}));

  in.switchTo("b");
  EXPECT_TRUE(run("keyClipboard").is_null());
  EXPECT_TRUE(run("pasteKeys", R"({"frame":50})").contains("refused"));
  EXPECT_EQ(times(1), (V{10, 20}));
  EXPECT_EQ(undoSteps(), 0u);

  // Back in the first document the same keys paste again, so the refused attempts did not empty
  // the clipboard.
  in.switchTo("a");
  EXPECT_EQ(run("pasteKeys", R"({"frame":50})")["keys"].size(), 1u);
}

TEST_F(KeyframesTest, LockedLayersAreRefusedButCanBeCopied) {
  open(project(list({keyedLayer(1, "A", {10, 20, 30}, true)})));
  const std::string before = compact(root());
  const std::string key10 = refs({{1, 10}});
  // A key on a locked layer can still be selected. The commands below that name no keys, such as
  // deleteKey, work on this selection.
  run("setSelectedKeys", "{\"keys\":" + key10 + "}");
  for (auto [name, input] : std::vector<std::pair<std::string, std::string>>{
           {"moveTimelineKeys", "{\"keys\":" + key10 + ",\"delta\":3}"},
           {"moveSelectedKeys", R"({"delta":3})"},
           {"moveKey", R"({"layerId":1,"prop":"p","from":10,"to":15})"},
           {"removeTimelineKeys", "{\"keys\":" + key10 + "}"},
           {"deleteKey", "{}"},
           {"applyEasingPreset", R"({"preset":"easeIn"})"},
           {"easeTimelineKeys", R"({"side":"both"})"},
           {"setTimelineTransformKeys", R"({"key":"p","ids":[1],"frame":40,"enabled":true})"}}) {
    // Each command must answer without an error, report no change and leave the text alone. The
    // step count after the loop shows that none of them recorded anything.
    Value answer = run(name, input);
    EXPECT_FALSE(answer["changed"].as_bool()) << name;
    EXPECT_EQ(compact(root()), before) << name;
  }
  EXPECT_EQ(undoSteps(), 0u);
  // Copying reads the selected key and works despite the lock. Pasting would write to the locked
  // layer, so it yields no keys.
  EXPECT_EQ(run("copyKeys")["count"].as_number(), 1);
  EXPECT_EQ(run("pasteKeys", R"({"frame":40})")["keys"].size(), 0u);
  EXPECT_EQ(compact(root()), before);
}

TEST_F(KeyframesTest, EasingPresetsAndEasyEase) {
  open(project(list({keyedLayer(1, "A", {0, 10, 20})})));
  select(1);
  struct Case {
    std::string preset;
    int at;
    std::string out, in;  // the key's handles after, or "" for unchanged
    bool hold;
  };
  // A key's handles shape the stretch up to the next key. The key at 20 is the last, so easeOut
  // has nothing to shape there and changes nothing, while hold still sets its flag.
  for (const Case& c : {Case{"easeIn", 0, R"({"x":[0.42,0.42,0.42],"y":[0,0,0]})",
                             R"({"x":[1,1,1],"y":[1,1,1]})", false},
                        Case{"easeOut", 10, R"({"x":[0,0,0],"y":[0,0,0]})",
                             R"({"x":[0.58,0.58,0.58],"y":[1,1,1]})", false},
                        Case{"easeOut", 20, "", "", false}, Case{"hold", 20, "", "", true}}) {
    const std::string before = compact(root());
    // The keys lie ten frames apart, so frame 20 is index 2. This is a copy, not a reference,
    // because the old handles are compared after the command has changed the document.
    const Value old = key(1, c.at / 10);
    run("setSelectedKeys", "{\"keys\":" + refs({{1, c.at}}) + "}");
    Value answer = run("applyEasingPreset", "{\"preset\":\"" + c.preset + "\"}");
    const Value& k = key(1, c.at / 10);
    EXPECT_EQ(k["o"].dump(), c.out.empty() ? old["o"].dump() : c.out) << c.preset << c.at;
    EXPECT_EQ(k["i"].dump(), c.in.empty() ? old["i"].dump() : c.in) << c.preset << c.at;
    EXPECT_EQ(k["h"].as_number(0), c.hold ? 1 : 0) << c.preset << c.at;
    EXPECT_EQ(answer["changed"].as_bool(), !c.out.empty() || c.hold) << c.preset << c.at;
    in.undo();
    EXPECT_EQ(compact(root()), before);
  }

  // Easing both sides of the middle key eases into it and out of it.
  run("easeTimelineKeys", "{\"keys\":" + refs({{1, 10}}) + "}");
  // The stretch leading into the key at 10 is stored on the key before it, so its incoming handle
  // is found on key 0 and the outgoing one on key 1.
  EXPECT_EQ(key(1, 0)["i"].dump(), R"({"x":[0.667,0.667,0.667],"y":[1,1,1]})");
  EXPECT_EQ(key(1, 1)["o"].dump(), R"({"x":[0.333,0.333,0.333],"y":[0,0,0]})");
  EXPECT_EQ(key(1, 0)["o"].dump(), R"({"x":[0],"y":[0]})");  // the first key's out side stays
  // The second call computes the handles that are already there, so it reports no change and the
  // count stays at one step.
  EXPECT_FALSE(run("easeTimelineKeys", "{\"keys\":" + refs({{1, 10}}) + "}")["changed"].as_bool());
  EXPECT_EQ(undoSteps(), 1u);
}

// A layer with one group holding one path item, a mask, and a text layer.
const char* kPathLayer =
    R"({"ddd":0,"ind":1,"ty":4,"nm":"Path","sr":1,"ks":{},"ao":0,"ip":0,"op":120,"st":0,"bm":0,
        "masksProperties":[{"mode":"a","inv":false,"o":{"a":0,"k":100},"x":{"a":0,"k":0},
          "pt":{"a":0,"k":{"i":[[0,0],[0,0],[0,0]],"o":[[0,0],[0,0],[0,0]],"v":[[0,0],[50,0],[0,50]],"c":true}}}],
        "shapes":[{"ty":"gr","it":[{"ty":"sh","ks":{"a":0,"k":{"i":[[0,0],[0,0],[0,0]],"o":[[0,0],[0,0],[0,0]],"v":[[0,0],[9,0],[0,9]],"c":true}}},
          {"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100}},{"ty":"tr","p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}]}]})";
// Text is stored as a list of timed entries even when it does not change over time. The single
// entry at 0 counts as static: the first toggle at 12 is expected to give V{12}, not V{0, 12}.
const char* kTextLayer =
    R"({"ddd":0,"ind":2,"ty":5,"nm":"Text","sr":1,"ks":{},"ao":0,"ip":0,"op":120,"st":0,"bm":0,
        "t":{"d":{"k":[{"s":{"s":24,"f":"Arial","t":"Hi","j":0,"tr":0,"lh":28.8,"fc":[0,0,0]},"t":0}]},
             "p":{},"m":{"g":1,"a":{"a":0,"k":[0,0]}},"a":[]}})";

TEST_F(KeyframesTest, PathMaskAndTextKeyToggles) {
  open(project(std::string("[") + kPathLayer + "," + kTextLayer + "]"));
  struct Case {
    LayerId layer;
    std::string command, input, prop;
  };
  // One sequence serves three kinds of property. Each command finds its own track, and the path in
  // the last field is where the test looks for the result.
  for (const Case& c : {Case{1, "togglePathKey", "{}", "shapes.0.it.0.ks"},
                        Case{1, "toggleMaskPathKey", R"({"index":0})", "masksProperties.0.pt"},
                        Case{2, "toggleTextKey", "{}", "t.d"}}) {
    const std::string before = compact(root());
    select(c.layer);
    frame(12);
    EXPECT_TRUE(run(c.command, c.input)["enabled"].as_bool()) << c.command;
    EXPECT_EQ(times(c.layer, c.prop), V{12}) << c.command;
    EXPECT_EQ(selectedKeyIds(), S{std::to_string(c.layer) + ":" + c.prop + ":12"});
    frame(30);
    run(c.command, c.input);
    EXPECT_EQ(times(c.layer, c.prop), (V{12, 30})) << c.command;
    // The playhead has not moved since the key at 30 was added, so this toggle removes that key
    // and leaves the one at 12.
    EXPECT_FALSE(run(c.command, c.input)["enabled"].as_bool()) << c.command;
    EXPECT_EQ(times(c.layer, c.prop), V{12}) << c.command;
    // Removing the last key through the timeline leaves the value static.
    run("removeTimelineKeys", "{\"keys\":" + refs({{static_cast<int>(c.layer), 12}}, c.prop) + "}");
    EXPECT_EQ(times(c.layer, c.prop), V{}) << c.command;
    undoAll();
    EXPECT_EQ(compact(root()), before) << c.command;
  }
  // The path toggle follows what is node-edited: a selected path item, else the edited mask.
  frame(5);
  run("selectShapePath", R"({"layerId":1,"path":[0,0]})");
  run("setMaskIndex", R"({"index":0})");
  run("togglePathKey");
  EXPECT_EQ(times(1, "shapes.0.it.0.ks"), V{5});
  // Selecting the layer again drops the selected path item. Mask 0 is still the edited one, so the
  // same command now keys the mask.
  select(1);
  run("togglePathKey");
  EXPECT_EQ(times(1, "masksProperties.0.pt"), V{5});
  // An empty input clears the mask index. The toggle returns to the path item, which already has a
  // key at 5 from the first call, and so removes it.
  run("setMaskIndex", "{}");
  run("togglePathKey");
  EXPECT_EQ(times(1, "shapes.0.it.0.ks"), V{});

  select(2);
  // A text layer has no path to key, which is an error here and not a refusal. The same goes below
  // for mask index 3 on a layer with one mask.
  EXPECT_EQ(run("togglePathKey", "{}", true)["code"].as_string(), "UNSUPPORTED_PROPERTY");
  select(1);
  EXPECT_EQ(run("toggleMaskPathKey", R"({"index":3})", true)["code"].as_string(), "NOT_FOUND");
}

}  // namespace
}  // namespace qm::core::testing
