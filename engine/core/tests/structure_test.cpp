// The structure and transform actions of the store: what they commit, what
// they refuse with which notice, and that undo restores the document.
#include <cmath>

#include "engine/core/tests/store_test_support.h"
#include "engine/model/keyframes.h"

namespace qm::core::testing {
namespace {

// A layer with a static transform: the given JSON members are spliced in
// after the common ones.
std::string layerWith(int id, int ty, std::string_view ks, std::string_view extra = "") {
  // The extra text is raw JSON members without a leading comma or braces. The comma is written
  // here only when there is something to follow it, because a trailing comma would make the layer
  // invalid JSON and J would report a test failure.
  std::ostringstream s;
  s << R"({"ddd":0,"ind":)" << id << R"(,"ty":)" << ty << R"(,"nm":"L)" << id << R"(","sr":1,"ks":)"
    << ks << R"(,"ao":0,"ip":0,"op":120,"st":0,"bm":0)";
  if (!extra.empty()) s << "," << extra;
  s << "}";
  return s.str();
}

// Only x and y vary: position z is fixed at 0 and scale z at 100, which is why the expected arrays
// in the tests end in those numbers. Each property uses the static form, with a at 0 and k holding
// the value itself.
std::string staticKs(double x, double y, double r = 0, double sx = 100, double sy = 100) {
  std::ostringstream s;
  s << R"({"o":{"a":0,"k":100},"r":{"a":0,"k":)" << r << R"(},"p":{"a":0,"k":[)" << x << "," << y
    << R"(,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[)" << sx << "," << sy << ",100]}}";
  return s.str();
}

std::string nullLayer(int id, std::string_view ks, std::string_view extra = "") {
  return layerWith(id, 3, ks, extra);
}

// The refId member goes through the same splice as other extras, so a caller's own members must
// follow it after a comma. With no extra, refId stands alone and no comma is added.
std::string precompLayer(int id, std::string_view ref, std::string_view ks,
                         std::string_view extra = "") {
  std::string refId = R"("refId":")" + std::string(ref) + R"(")";
  return layerWith(id, 0, ks, extra.empty() ? refId : refId + "," + std::string(extra));
}

// Reopens a finished layer by dropping its last character, so the text must end exactly in the
// layer's closing brace, with no whitespace after it. The new members land at the top level of the
// layer, not inside ks.
std::string withExtra(std::string layer, std::string_view extra) {
  layer.pop_back();
  return layer + "," + std::string(extra) + "}";
}

// This is a whole assets array, brackets included. A test that needs another asset in front of it
// cuts off the first character and supplies its own opening bracket.
const char* kInnerComp =
    R"([{"id":"comp_0","w":200,"h":200,"layers":[{"ddd":0,"ind":1,"ty":4,"nm":"Inner","sr":1,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[50,50,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},"ao":0,"shapes":[],"ip":0,"op":120,"st":0,"bm":0}]}])";

class Structure : public StoreTest {
 protected:
  // An answer that carries no refusal is expected to read as an empty string here. The table in
  // UpdateProp relies on that: its rows default to an empty refusal and so also check that the
  // edit was accepted.
  std::string refusal(const Value& answer) const {
    return std::string(answer["refused"]["key"].as_string());
  }
  // Counts within the composition that is open at the moment, with index 0 as the topmost layer.
  // After enterPrecomp the same index therefore means a different layer.
  const Value& layerAt(std::size_t i) const { return in.layers()[i]; }
  // Null when the open composition has no layer with this id, which the tests use to check that a
  // layer is gone or lies in another composition.
  const Value* layer(LayerId id) const { return in.findLayer(id); }
  // Gives the property's k as compact JSON text, so one string comparison covers a number, a
  // vector or a key list. The layer is dereferenced unchecked: the id must exist in the open
  // composition.
  std::string ks(LayerId id, const char* key) const {
    return compact((*layer(id))["ks"][key]["k"]);
  }
  void select(std::string_view ids) {
    run("setSelection", std::string(R"({"ids":)") + std::string(ids) + "}");
  }
};

// Runs on one document from start to end, so ids and undo counts carry over from step to step.
// Only the first grouping and the ungrouping remain in the history at the end; the two experiments
// between them are undone on the spot, which is why two undos must restore the starting text.
TEST_F(Structure, GroupAndUngroup) {
  open(project("[" + shapeLayer(1, "A", 100, 100) + "," + shapeLayer(2, "B", 300, 200) + "," +
               nullLayer(3, staticKs(0, 0)) + "," +
               withExtra(shapeLayer(4, "Child", 20, 20), R"("parent":3)") + "," +
               withExtra(shapeLayer(5, "Locked", 20, 20), R"("locked":true)") + "]"));
  const std::string before = compact(root());
  struct Refusal {
    const char* input;
    const char* key;
  } refusals[] = {
      {R"({"ids":[]})", "请先选择要打的图层"},
      {R"({"ids":[1,5]})", "所选图层包含暂不支持打组的内容"},  // a locked layer
      {R"({"ids":[1,4]})", "所选图层包含位于选区外的父级"},
  };
  // A refusal is a normal answer, not an error: the command succeeds, names its reason, shows the
  // same text as the notice and reports no change. An unknown id, checked after the loop, is an
  // error with a code instead.
  for (const Refusal& c : refusals) {
    Value answer = run("groupSelection", c.input);
    EXPECT_EQ(refusal(answer), c.key) << c.input;
    EXPECT_EQ(noticeKey(), c.key);
    EXPECT_FALSE(answer["changed"].as_bool());
  }
  EXPECT_EQ(undoSteps(), 0u);
  EXPECT_EQ(run("groupSelection", R"({"ids":[99]})", true)["code"].as_string(), "LAYER_NOT_FOUND");

  // The group's anchor sits at the centre of the members' bounds: (50..350, 50..250).
  select("[2,1]");
  // No ids are passed, so the command works on the selection, which was made in reverse order on
  // purpose. The new id is 6 because 5 is the highest in use.
  Value grouped = run("groupSelection", R"({"name":"Pair"})");
  EXPECT_EQ(grouped["id"].as_number(), 6);
  EXPECT_EQ(noticeKey(), "已打组，⌘⇧G 解散");
  EXPECT_EQ(in.state.selectedIds, std::vector<LayerId>{6});
  EXPECT_TRUE(in.scaleLinked(6));
  EXPECT_EQ((*layer(6))["nm"].as_string(), "Pair");
  // Each box is 100 wide and centred on its layer's position, so A covers 50..150 by 50..150 and B
  // 250..350 by 150..250. The union's centre is (200,150). Anchor and position are equal, so the
  // new group leaves its members where they were drawn.
  EXPECT_EQ(ks(6, "a"), "[200,150,0]");
  EXPECT_EQ(ks(6, "p"), "[200,150,0]");
  EXPECT_EQ((*layer(1))["parent"].as_number(), 6);
  EXPECT_EQ((*layer(2))["parent"].as_number(), 6);
  EXPECT_EQ(model::layerIdOf(layerAt(0)), 6);  // above its topmost member

  // A child inside the group's own parent maps the centre into the parent's space.
  Value nested = run("groupSelection", R"({"ids":[4]})");
  EXPECT_EQ(ks(static_cast<LayerId>(nested["id"].as_number()), "a"), "[20,20,0]");
  // Takes the nested group back so that the steps below see only group 6 and the closing undo
  // count stays right.
  run("undo");

  EXPECT_EQ(refusal(run("ungroupSelection", R"({"ids":[1,2]})")), "请选择一个组");
  // Animated group transforms cannot be folded into the children.
  std::string grouped1 = compact(root());
  // Goes straight to the instance, but still records an undo step, which the undo after the
  // refusal removes again.
  in.changeLayer(6, [](const Value& l) {
    return l.set_in({"ks", "r"}, J(R"({"a":1,"k":[{"t":0,"s":[0]},{"t":30,"s":[90]}]})"));
  });
  EXPECT_EQ(refusal(run("ungroupSelection", R"({"ids":[6]})")),
            "组含动画或非等比缩放，暂不支持解散");
  run("undo");
  EXPECT_EQ(compact(root()), grouped1);
  Value ungrouped = run("ungroupSelection", R"({"ids":[6]})");
  // The ids in the answer name the dissolved group, not the layers that came out of it.
  EXPECT_EQ(compact(ungrouped["ids"]), "[6]");
  EXPECT_EQ(noticeKey(), "已解散组");
  EXPECT_TRUE(in.state.selectedIds.empty());
  EXPECT_FALSE(layer(6));
  // The parent member must be gone altogether, not set to null or zero. That matters for the final
  // comparison of the whole document's text.
  EXPECT_FALSE(layer(1)->contains("parent"));
  EXPECT_EQ(ks(1, "p"), "[100,100,0]");

  run("undo");
  run("undo");
  EXPECT_EQ(compact(root()), before);
}

// Follows a matte pair through precomposing, entering, leaving and dissolving. Entering and
// leaving change only what is shown, so the two undos at the end account for the precompose and
// the dissolve.
TEST_F(Structure, PrecomposeExpandAndEnter) {
  // Layer 1 is the matte source of layer 2 (the layer above it).
  open(project("[" + withExtra(shapeLayer(1, "Source", 100, 100), R"("td":1)") + "," +
               withExtra(shapeLayer(2, "Matted", 100, 100), R"("tt":1)") + "," +
               shapeLayer(3, "Free", 300, 300) + "]"));
  const std::string before = compact(root());
  // Each list holds one half of the pair: the first has the matted layer 2 without its source, the
  // second has source 1 without the layer it mattes. Either split would leave a matte reaching
  // across two compositions.
  for (const char* ids : {R"({"ids":[2]})", R"({"ids":[1,3]})"})
    EXPECT_EQ(refusal(run("precomposeSelection", ids)), "请同时选择轨道遮罩及其来源，再进行预合成")
        << ids;
  EXPECT_EQ(refusal(run("precomposeSelection", R"({"ids":[]})")), "请先选择要预合成的图层");
  EXPECT_EQ(undoSteps(), 0u);

  select("[1,2]");
  Value pre = run("precomposeSelection", R"({"name":"Masked"})");
  // The project starts with no assets, so the first generated id is comp_0. The layer id follows
  // the highest one in use, 3, and becomes 4.
  EXPECT_EQ(pre["assetId"].as_string(), "comp_0");
  LayerId preId = static_cast<LayerId>(pre["layerId"].as_number());
  EXPECT_EQ(preId, 4);
  EXPECT_EQ(in.state.notice.key, "已预合成 {0}，双击图层名可进入编辑");
  EXPECT_EQ(in.state.notice.args, std::vector<std::string>{"comp_0"});
  EXPECT_EQ(in.state.selectedIds, std::vector<LayerId>{4});
  EXPECT_EQ((*layer(4))["nm"].as_string(), "Masked");
  // The pair has been replaced by one precomposition layer, which leaves that and the free layer
  // 3.
  EXPECT_EQ(in.layers().size(), 2u);

  // Entering shows the inner layers; leaving names where the user returns to.
  Value entered = run("enterPrecomp", R"({"id":4})");
  EXPECT_EQ(compact(entered["compPath"]), R"(["comp_0"])");
  EXPECT_EQ(in.state.notice.key, "已进入合成 {0}");
  EXPECT_EQ(in.state.notice.args, std::vector<std::string>{"comp_0"});
  EXPECT_TRUE(in.state.selectedIds.empty());
  // Layer lookup follows the open composition: 1 and 2 moved inside and kept their ids, while 3
  // stayed in the scene and cannot be found from here.
  EXPECT_TRUE(layer(2) && layer(1) && !layer(3));
  run("exitComp");
  EXPECT_EQ(noticeKey(), "已返回场景");
  EXPECT_TRUE(in.state.compPath.empty());

  // Dissolving puts the two layers back where the precomposition was.
  Value expanded = run("expandPrecompLayer", R"({"id":4})");
  // The layers come back with fresh ids instead of their old 1 and 2. Numbering continues after 4,
  // the precomposition's own id. Only the upper one is selected afterwards, and the matte must
  // still sit on the lower one, now 6.
  EXPECT_EQ(compact(expanded["ids"]), "[5,6]");
  EXPECT_EQ(noticeKey(), "已解散预合成，内部图层现在可以直接编辑");
  EXPECT_EQ(in.state.selectedIds, std::vector<LayerId>{5});
  EXPECT_EQ((*layer(6))["tt"].as_number(), 1);
  EXPECT_EQ(ks(5, "p"), "[100,100,0]");

  run("undo");
  run("undo");
  EXPECT_EQ(compact(root()), before);
}

// Each layer in the table has one obstacle to dissolving, so the expected text shows which check
// answered. Layers 1 to 4 and 7 share an asset that exists; only layer 5 points to one that does
// not.
TEST_F(Structure, ExpandAndEnterRefusals) {
  std::string ks = staticKs(0, 0);
  // Layer 7 is the matte source of layer 3 below it.
  open(project(
      "[" + precompLayer(1, "comp_0", ks, R"("ef":[{"ty":5,"nm":"Glow"}])") + "," +
          precompLayer(2, "comp_0", ks, R"("masksProperties":[{"mode":"a","pt":{"a":0,"k":{}}}])") +
          "," + precompLayer(7, "comp_0", ks, R"("td":1)") + "," +
          precompLayer(3, "comp_0", ks, R"("tt":1)") + "," +
          precompLayer(4, "comp_0", staticKs(0, 0, 0, 100, 50)) + "," +
          precompLayer(5, "missing", ks) + "," + shapeLayer(6, "Shape") + "]",
      kInnerComp));
  struct Case {
    int id;
    const char* key;
  } cases[] = {
      {1, "请先移除该预合成的图层效果"},
      {2, "请先移除该预合成的蒙版"},
      {3, "请先移除该预合成的轨道遮罩关系"},                              // matted
      {7, "请先移除该预合成的轨道遮罩关系"},                              // a source
      {4, "该预合成包含时间重映射、动画变换或非等比缩放，暂不支持解散"},  // non-uniform scale
  };
  for (const Case& c : cases) {
    Value answer = run("expandPrecompLayer", R"({"id":)" + std::to_string(c.id) + "}");
    EXPECT_EQ(refusal(answer), c.key) << c.id;
  }
  EXPECT_EQ(undoSteps(), 0u);
  // Asking this of a shape layer is a wrong request and gives an error code, whereas a
  // precomposition that cannot be dissolved yet gives a refusal with a notice. The enterPrecomp
  // checks below draw the same line.
  EXPECT_EQ(run("expandPrecompLayer", R"({"id":6})", true)["code"].as_string(), "INVALID_INPUT");

  EXPECT_EQ(refusal(run("enterPrecomp", R"({"id":5})")), "该预合成的来源不在文件中，无法进入");
  EXPECT_TRUE(in.state.compPath.empty());
  EXPECT_EQ(run("enterPrecomp", R"({"id":6})", true)["code"].as_string(), "INVALID_INPUT");
}

TEST_F(Structure, EnteringNestedCompositionsAndLeaving) {
  // The inner asset list loses its opening bracket so that comp_1 can be written in front; its
  // closing bracket ends the joined array. The scene's layer 1 leads to comp_1, whose own layer 1
  // leads to comp_0.
  open(project("[" + precompLayer(1, "comp_1", staticKs(0, 0)) + "]",
               R"([{"id":"comp_1","layers":[)" + precompLayer(1, "comp_0", staticKs(0, 0)) + "]}," +
                   std::string(kInnerComp).substr(1)));
  run("enterPrecomp", R"({"id":1})");
  // The same id is sent twice deliberately: the second time it must resolve inside comp_1, not in
  // the scene, or the path would not reach comp_0.
  run("enterPrecomp", R"({"id":1})");
  EXPECT_EQ(in.state.compPath, (CompositionPath{"comp_1", "comp_0"}));
  EXPECT_EQ(in.layers()[0]["nm"].as_string(), "Inner");
  // Leaves one level only, so the path shrinks to comp_1 and the notice names it. From a single
  // level the notice says the scene instead, as the precompose test checks.
  run("exitComp");
  EXPECT_EQ(in.state.notice.key, "已返回合成 {0}");
  EXPECT_EQ(in.state.notice.args, std::vector<std::string>{"comp_1"});
}

// Uses a matte pair because splitting treats its halves differently: the source may not be split
// while something refers to it, the matted layer may.
TEST_F(Structure, NullLayerAndSplit) {
  open(project("[" + withExtra(shapeLayer(1, "Source", 100, 100), R"("td":1)") + "," +
               withExtra(shapeLayer(2, "Matted", 100, 100), R"("tt":1)") + "]"));
  const std::string before = compact(root());
  // The null layer goes on top at the canvas centre, 512 / 2 = 256 on each axis, lasts to the
  // composition's end at 120, and starts out selected with its scale linked.
  Value added = run("addNullLayer");
  EXPECT_EQ(added["id"].as_number(), 3);
  EXPECT_EQ(model::layerIdOf(layerAt(0)), 3);
  EXPECT_EQ(layerAt(0)["ty"].as_number(), 3);
  EXPECT_EQ(ks(3, "p"), "[256,256,0]");
  EXPECT_EQ(layerAt(0)["op"].as_number(), 120);
  EXPECT_EQ(in.state.selectedIds, std::vector<LayerId>{3});
  EXPECT_TRUE(in.scaleLinked(3));
  EXPECT_EQ(noticeKey(), "已新建空对象图层");

  // The new null layer was selected automatically; clearing that is what lets the next call meet
  // the case of no selection.
  run("setSelection", R"({"ids":[]})");
  EXPECT_EQ(refusal(run("splitSelected")), "请先选择一个图层");
  EXPECT_EQ(refusal(run("splitSelected", R"({"id":1,"frame":60})")),
            "轨道遮罩来源暂不支持拆分，请先移除引用");
  // Frame 0 is the layer's own in point, so a cut there would leave the first part with no
  // duration.
  EXPECT_EQ(refusal(run("splitSelected", R"({"id":2,"frame":0})")),
            "无法拆分：请把播放头移到图层时间范围内；组和带子级的父图层暂不支持");
  EXPECT_EQ(undoSteps(), 1u);

  select("[2]");
  run("setFrame", R"({"frame":40})");
  // With no id or frame given, the selected layer is cut at the playhead. Layer 2 now ends at 40
  // and the new layer 4 starts there. The document named the matte by tt alone; afterwards layer 2
  // also carries tp with the source's id, so the link does not depend on which layer lies directly
  // above.
  Value split = run("splitSelected");
  EXPECT_EQ(split["id"].as_number(), 4);
  EXPECT_EQ((*layer(4))["ip"].as_number(), 40);
  EXPECT_EQ((*layer(2))["op"].as_number(), 40);
  EXPECT_EQ(in.state.selectedIds, std::vector<LayerId>{4});
  EXPECT_EQ(noticeKey(), "已在当前帧拆分图层");
  // Both parts keep their matte with the same source.
  EXPECT_EQ((*layer(2))["tp"].as_number(), 1);

  run("undo");
  run("undo");
  EXPECT_EQ(compact(root()), before);
}

TEST_F(Structure, TrackMatte) {
  open(project("[" + shapeLayer(1, "Source") + "," + shapeLayer(2, "Target") + "," +
               withExtra(shapeLayer(3, "Hidden"), R"("hd":true)") + "]"));
  const std::string before = compact(root());
  select("[2]");
  // No source is given, so the layer directly above is taken. Three members must agree: tt and tp
  // on the target hold the mode and the source's id, and td marks the source.
  run("setLayerMatte", R"({"mode":1})");
  EXPECT_EQ(in.state.notice.key, "已启用{0}");
  EXPECT_EQ(in.state.notice.args, std::vector<std::string>{"Alpha 遮罩"});
  EXPECT_EQ((*layer(2))["tt"].as_number(), 1);
  EXPECT_EQ((*layer(2))["tp"].as_number(), 1);
  EXPECT_EQ((*layer(1))["td"].as_number(), 1);
  EXPECT_EQ(refusal(run("setLayerMatte", R"({"mode":3,"source":3})")),
            "所选遮罩来源已隐藏，请先显示该图层。");
  EXPECT_EQ(refusal(run("setLayerMatte", R"({"mode":3,"source":2})")),
            "选择另一个图层作为遮罩来源。");
  // Turning the matte off must also clear td on layer 1, since nothing else refers to it as a
  // source. Together with switching it on this makes two undo steps; the two refusals between add
  // none.
  run("setLayerMatte", R"({"mode":0})");
  EXPECT_EQ(noticeKey(), "已关闭轨道遮罩");
  EXPECT_FALSE(layer(2)->contains("tt"));
  EXPECT_FALSE(layer(1)->contains("td"));
  EXPECT_EQ(undoSteps(), 2u);
  run("undo");
  run("undo");
  EXPECT_EQ(compact(root()), before);
}

// One layer per situation: locked, linked scale, linked scale with a zero, rotated and scaled, the
// same with a parent, and animated position. The edits carry no layer id, so each row selects its
// layer first.
TEST_F(Structure, UpdateProp) {
  std::string locked = withExtra(shapeLayer(1, "Locked", 100, 100), R"("locked":true)");
  std::string scaled = layerWith(2, 4, staticKs(100, 100, 0, 50, 30), R"("shapes":[])");
  std::string zero = layerWith(3, 4, staticKs(100, 100, 0, 0, 50), R"("shapes":[])");
  std::string turned = layerWith(4, 4, staticKs(100, 100, 90, 200, 200), R"("shapes":[])");
  std::string child =
      layerWith(5, 4, staticKs(100, 100, 90, 200, 200), R"("shapes":[],"parent":4)");
  std::string moving = layerWith(
      6, 4,
      R"({"o":{"a":0,"k":100},"r":{"a":0,"k":0},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]},"p":{"a":1,"k":[{"t":0,"s":[0,0,0]},{"t":60,"s":[60,0,0]}]}})",
      R"("shapes":[])");
  Value doc = project("[" + locked + "," + scaled + "," + zero + "," + turned + "," + child + "," +
                      moving + "]");
  open(doc);
  // The links are written directly into the open document because toggleScaleLink refuses a layer
  // with a zero scale, and layer 3 needs both at once. Keys are layer ids as text.
  in.activeDocument()->scaleLinks = J(R"({"2":true,"3":true})");

  // Rows run in order on the same document and later ones build on earlier ones. For layer 2, x
  // going from 50 to 100 doubles y from 30 to 60, and the next row starts from that result. For
  // layer 6 at frame 30, halfway between x 0 and 60, editing y adds a key that also holds the
  // interpolated x of 30.
  struct Case {
    int layer;
    const char* edit;
    const char* prop;
    const char* after;  // the property's k afterwards
    const char* refused = "";
  } cases[] = {
      {1, R"({"key":"o","component":0,"value":40})", "o", "40"},  // locked: opacity only
      {1, R"({"key":"p","component":0,"value":10})", "p", "[100,100,0]"},
      {1, R"({"key":"o","component":0,"value":150})", "o", "100"},           // clamped
      {2, R"({"key":"s","component":0,"value":100})", "s", "[100,60,100]"},  // linked
      {2, R"({"key":"s","component":2,"value":50})", "s", "[100,60,50]"},    // z stays alone
      {3, R"({"key":"s","component":0,"value":20})", "s", "[0,50,100]",
       "缩放为零时无法联动，请先解除链接并设置非零值"},
      {4, R"({"key":"a","component":0,"value":10})", "a", "[10,0,0]"},
      // Anchor moves of (10, 0) then (0, 5), scaled 200% and turned 90 degrees
      // clockwise: the position follows by (0, 20) and (-10, 0).
      {4, R"({"key":"a","component":1,"value":5})", "p", "[90,120,0]"},
      {5, R"({"key":"a","component":0,"value":10})", "p", "[100,100,0]"},  // parented: stays
      {6, R"({"key":"p","component":1,"value":5})", "p",
       R"([{"t":0,"s":[0,0,0]},{"t":30,"s":[30,5,0]},{"t":60,"s":[60,0,0]}])"},
  };
  run("setFrame", R"({"frame":30})");
  for (const Case& c : cases) {
    select("[" + std::to_string(c.layer) + "]");
    Value answer = run("updateProp", c.edit);
    std::string k = compact((*layer(c.layer))["ks"][c.prop]["k"]);
    // Animated keys carry easing handles; compare times and values only.
    if (model::isAnimated((*layer(c.layer))["ks"][c.prop])) {
      // Rebuilds each key with only its time and value, in the original order, so the table need
      // not spell out the easing.
      json::ArrayBuilder keys;
      for (const Value& key : (*layer(c.layer))["ks"][c.prop]["k"].items())
        keys.push(Value::object({{"t", key["t"]}, {"s", key["s"]}}));
      k = compact(keys.build());
    }
    EXPECT_EQ(k, c.after) << c.layer << " " << c.edit;
    EXPECT_EQ(refusal(answer), c.refused) << c.layer << " " << c.edit;
  }
  // Repeated edits of one control are one undo step; another control is another.
  clockMs += 5000;
  select("[2]");
  std::size_t steps = undoSteps();
  // Two edits of the same control on the same layer, 200 ms apart on the test's clock, must merge
  // into one step. The clock was moved on by 5000 ms first, which keeps them apart from the
  // table's edits.
  run("updateProp", R"({"key":"r","component":0,"value":10})");
  clockMs += 200;
  run("updateProp", R"({"key":"r","component":0,"value":20})");
  EXPECT_EQ(undoSteps(), steps + 1);
  run("updateProp", R"({"key":"o","component":0,"value":20})");
  EXPECT_EQ(undoSteps(), steps + 2);
  // The merge key joins the layer id, the property and the component. While the scale is linked,
  // the word linked replaces the component, since one edit changes several of them.
  EXPECT_EQ(in.history().merge->key, "prop:2:o:0");
  run("updateProp", R"({"key":"s","component":1,"value":30})");
  EXPECT_EQ(in.history().merge->key, "prop:2:s:linked");
  // An unchanged value records nothing.
  steps = undoSteps();
  // Rotation is already 20 from the merged edits above, so this must neither report a change nor
  // add a step.
  EXPECT_FALSE(run("updateProp", R"({"key":"r","component":0,"value":20})")["changed"].as_bool());
  EXPECT_EQ(undoSteps(), steps);

  while (undoSteps()) run("undo");
  // Compares with the literal the test began from, not with a snapshot taken after opening. The
  // scale links play no part, as they are not in the project.
  EXPECT_EQ(compact(root()), compact(doc));
}

TEST_F(Structure, ScaleLinkAndAnchorPreset) {
  open(project("[" + shapeLayer(1, "Box", 256, 256) + "," +
               layerWith(2, 4, staticKs(10, 10, 0, 0, 100), R"("shapes":[])") + "," +
               withExtra(shapeLayer(3, "Locked"), R"("locked":true)") + "]"));
  select("[1]");
  // Toggling twice returns to unlinked, and the answer reports the new state each time. Layer 2 is
  // refused because its x scale is 0, which gives no ratio for the other axis to follow.
  EXPECT_TRUE(run("toggleScaleLink")["linked"].as_bool());
  EXPECT_TRUE(in.scaleLinked(1));
  EXPECT_FALSE(run("toggleScaleLink")["linked"].as_bool());
  select("[2]");
  EXPECT_EQ(refusal(run("toggleScaleLink")), "缩放为零时无法联动，请先设置非零值");
  EXPECT_FALSE(in.scaleLinked(2));
  EXPECT_EQ(undoSteps(), 0u);  // links live beside the document

  // The 100 x 100 box centred on its anchor: the top-left corner becomes the anchor.
  const std::string before = compact(root());
  select("[1]");
  // The box reaches 50 to each side of its anchor, so the new anchor is (-50,-50) in the layer's
  // own space. The position shifts by the same amount, 256 - 50 = 206, and the drawing stays in
  // place.
  run("setAnchorPreset", R"({"preset":"nw"})");
  EXPECT_EQ(noticeKey(), "已更新锚点");
  EXPECT_EQ(ks(1, "a"), "[-50,-50,0]");
  EXPECT_EQ(ks(1, "p"), "[206,206,0]");
  EXPECT_EQ(undoSteps(), 1u);
  // Empties the notice so that the check below can tell a silent repeat from a message left over
  // from the first call.
  in.setNotice("");
  EXPECT_FALSE(run("setAnchorPreset", R"({"preset":"nw"})")["changed"].as_bool());
  EXPECT_EQ(noticeKey(), "");
  EXPECT_EQ(undoSteps(), 1u);
  select("[3]");
  EXPECT_EQ(refusal(run("setAnchorPreset", R"({"preset":"c"})")), "当前图层暂不支持锚点预设");
  run("undo");
  EXPECT_EQ(compact(root()), before);
}

// Layers 1 to 3 are boxes 100 wide and high; layer 4 is text and serves only the refusals.
// Positions carry over between steps, so each expected number depends on the moves before it.
TEST_F(Structure, AlignAndDistribute) {
  open(
      project("[" + shapeLayer(1, "A", 100, 100) + "," + shapeLayer(2, "B", 200, 300) + "," +
              shapeLayer(3, "C", 400, 150) + "," +
              layerWith(4, 5, staticKs(0, 0),
                        R"("t":{"d":{"k":[{"s":{"t":"Hi","s":20},"t":0}]},"p":{},"m":{},"a":[]})") +
              "]"));
  const std::string before = compact(root());
  select("[1]");
  // A single selected layer is aligned to the canvas: its box moves from 50..150 to 0..100, which
  // puts the centre at 50. Repeating the command finds nothing to move and adds no undo step.
  run("align", R"({"mode":"left"})");
  EXPECT_EQ(noticeKey(), "已对齐到画布");
  EXPECT_EQ(ks(1, "p"), "[50,100,0]");
  run("align", R"({"mode":"left"})");
  EXPECT_EQ(noticeKey(), "图层已经对齐");
  EXPECT_EQ(undoSteps(), 1u);

  select("[1,2,3]");
  // With several layers the reference is the selection's own bounds. The highest top edge is A's
  // at 50, so the centres of B and C move to y 100 and A stays.
  run("align", R"({"mode":"top"})");
  EXPECT_EQ(noticeKey(), "已对齐所选图层");
  EXPECT_EQ(ks(2, "p"), "[200,100,0]");
  EXPECT_EQ(ks(3, "p"), "[400,100,0]");

  // Boxes at x 0..100, 150..250 and 350..450: gaps of 50 and 100 become 75 each.
  run("distribute", R"({"direction":"horizontal"})");
  EXPECT_EQ(noticeKey(), "已等距分布所选图层");
  // The outer boxes stay put and only B moves: its left edge goes to 100 + 75 = 175, so its centre
  // is 225.
  EXPECT_EQ(ks(2, "p"), "[225,100,0]");
  run("distribute", R"({"direction":"horizontal"})");
  EXPECT_EQ(noticeKey(), "图层已经等距分布");

  select("[1,2]");
  EXPECT_EQ(refusal(run("distribute", R"({"direction":"vertical"})")), "分布需要选中至少 3 个图层");
  select("[1,2,4]");
  EXPECT_EQ(refusal(run("distribute", R"({"direction":"vertical"})")),
            "所选图层包含暂不支持分布的内容");
  EXPECT_EQ(refusal(run("align", R"({"mode":"right"})")), "所选图层包含暂不支持对齐的内容");
  // Two alignments and one distribution moved something. The repeated calls and the refusals left
  // no step behind.
  EXPECT_EQ(undoSteps(), 3u);
  while (undoSteps()) run("undo");
  EXPECT_EQ(compact(root()), before);
}

TEST_F(Structure, SelectedGeometry) {
  open(project("[" + shapeLayer(1, "A", 100, 100) + "," + shapeLayer(2, "B", 300, 200) + "]"));
  // With nothing selected the answer is null, not an empty list.
  EXPECT_TRUE(run("selectedGeometry").is_null());
  select("[1,2]");
  Value g = run("selectedGeometry");
  // The combined bounds are the union of both boxes in composition coordinates, while each entry
  // in layers keeps its own geometry, listed here in the order of the selection.
  EXPECT_EQ(compact(g["combined"]["bounds"]), R"({"left":50,"top":50,"right":350,"bottom":250})");
  ASSERT_EQ(g["layers"].size(), 2u);
  EXPECT_EQ(g["layers"][1]["id"].as_number(), 2);
  EXPECT_EQ(compact(g["layers"][1]["geometry"]["transform"]["position"]), R"({"x":300,"y":200})");
  // The query follows the document: after a move it answers the new place.
  select("[1]");
  run("updateProp", R"({"key":"p","component":0,"value":0})");
  // The box is centred on x 0 now, so its left edge is -50: bounds are not clipped to the canvas.
  EXPECT_EQ(run("selectedGeometry")["combined"]["bounds"]["left"].as_number(), -50);
}

// Audio layers name assets shaped like images; opening the document and
// committing edits must not drop them, while an image nobody uses goes.
TEST_F(Structure, CommitsKeepAssetsAnyLayerRefersTo) {
  open(project("[" + layerWith(1, 6, staticKs(0, 0), R"("refId":"audio_0")") + "]",
               R"([{"id":"audio_0","p":"data:audio/mpeg;base64,AA","u":"","e":1},
                   {"id":"image_1","p":"data:image/png;base64,AA","u":"","e":1,"w":1,"h":1}])"));
  // Opening alone has already dropped image_1, which no layer names. The audio asset must survive
  // that and the commit that follows, though that edit has nothing to do with assets.
  ASSERT_EQ(root()["assets"].size(), 1u);
  run("addNullLayer");
  ASSERT_EQ(root()["assets"].size(), 1u);
  EXPECT_EQ(root()["assets"][0]["id"].as_string(), "audio_0");
  // Renaming the reference through a one-layer edit frees the asset.
  run("changeLayer", R"({"id":1,"edits":[{"path":["refId"],"value":"audio_9"}]})");
  // The layer now names audio_9, which is not in the list. That is accepted, and audio_0, no
  // longer referred to, goes with the same commit.
  EXPECT_EQ(root()["assets"].size(), 0u);
}

}  // namespace
}  // namespace qm::core::testing
