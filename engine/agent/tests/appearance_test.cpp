// The shape appearance tools in sequences a table cannot express: one undo
// reverting a whole call, and the addresses get_layer_detail hands out being
// the ones these tools accept.
#include "engine/agent/tests/agent_test_support.h"

namespace qm::agent {
namespace {

using testing::J;
using testing::project;
using testing::shapeLayer;
using testing::ToolTest;

constexpr const char* kTextLayer =
    R"({"ind":2,"ty":5,"nm":"Title","ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},)"
    R"("p":{"a":0,"k":[100,100,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},)"
    R"("t":{"d":{"k":[{"t":0,"s":{"s":40,"f":"Arial","t":"Hi","j":0,"tr":0,"fc":[0,0,0]}}]},)"
    R"("p":{},"m":{"g":1,"a":{"a":0,"k":[0,0]}},"a":[]},"ip":0,"op":120,"st":0})";

class Appearance : public ToolTest {
 protected:
  void openDocument() {
    Value root = project("[" + shapeLayer(1, "Box") + "," + kTextLayer + "]");
    root = root.set("fonts",
                    J(R"({"list":[{"fName":"Arial","fFamily":"Arial","fStyle":"Regular"}]})"));
    open(root);
  }
  std::string layer(int id) {
    for (const Value& l : root()["layers"].items())
      if (l["ind"].as_number() == id) return json::write(l);
    return "";
  }
};

TEST_F(Appearance, OneUndoRevertsTheWholeCall) {
  openDocument();
  const std::string before = json::write(root());
  struct Call {
    const char* tool;
    const char* input;
  };
  // Each call changes more than one place: a font record and the document; a
  // new stroke and its gradient; a new item and its settings.
  const Call calls[] = {
      {"set_text_style", R"("layerId":2,"fontWeight":700,"italic":true,"letterSpacing":4)"},
      {"set_layer_gradient",
       R"("layerId":1,"target":"stroke","strokeWidth":3,"stops":[{"offset":0,"color":"#ffffff"},{"offset":1,"color":"#000000","opacity":20}])"},
      {"add_shape_effect",
       R"("layerId":1,"kind":"repeater","settings":{"copies":4,"rotation":30})"},
      {"set_shape_group_transform",
       R"("layerId":1,"groupPath":[0],"scale":[50,80],"opacity":60,"frame":12)"},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.tool);
    std::size_t steps = undoSteps();
    data(c.tool, scoped(c.input));
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_NE(json::write(root()), before);
    data("edit_history", scoped(R"("action":"undo")"));
    EXPECT_EQ(json::write(root()), before);
  }
}

TEST_F(Appearance, AddressesFromLayerDetailAreAccepted) {
  openDocument();
  Value added = data("add_shape_effect", scoped(R"("layerId":1,"kind":"trimPaths")"));
  Value detail = data("get_layer_detail", scoped(R"("layerId":1)"));
  ASSERT_EQ(detail["shapeEffects"].size(), 1u);
  std::string path(detail["shapeEffects"][0]["effectPath"].as_string());
  EXPECT_EQ(added["effectPath"].as_string(), path);

  std::string effect = R"("layerId":1,"effectPath":")" + path + "\"";
  Value updated =
      data("update_shape_effect", scoped(effect + R"(,"settings":{"offset":90,"start":10})"));
  EXPECT_EQ(updated["settings"]["offset"].as_number(), 90);
  EXPECT_EQ(updated["settings"]["start"].as_number(), 10);

  // The paint moved one place down when the modifier went in; its key says so.
  Value paints = data("get_layer_detail", scoped(R"("layerId":1)"))["paints"];
  ASSERT_EQ(paints.size(), 1u);
  std::string paint = R"("layerId":1,"target":"fill","paintKey":")" +
                      std::string(paints[0]["paintKey"].as_string()) + R"(","opacity":25)";
  data("set_shape_paint", scoped(paint));
  EXPECT_EQ(data("get_layer_detail", scoped(R"("layerId":1)"))["paints"][0]["opacity"].as_number(),
            25);

  data("remove_shape_effect", scoped(effect));
  EXPECT_EQ(data("get_layer_detail", scoped(R"("layerId":1)"))["shapeEffects"].size(), 0u);
  EXPECT_EQ(failure("remove_shape_effect", scoped(effect)),
            "EFFECT_NOT_FOUND: Read get_layer_detail.shapeEffects and choose a current shape "
            "effect path.");
}

TEST_F(Appearance, TextSpacingFollowsTheSizeAtTheEditedKey) {
  openDocument();
  // Tracking is in thousandths of the size: 4 px at 40 px is 100.
  Value style = data("set_text_style", scoped(R"("layerId":2,"letterSpacing":4)"))["style"];
  EXPECT_EQ(style["letterSpacing"].as_number(), 4);
  EXPECT_NE(layer(2).find(R"("tr":100)"), std::string::npos) << layer(2);
  // A document that stores its spacing keeps storing it.
  std::string stored = kTextLayer;
  stored.replace(stored.find(R"("tr":0)"), 6, R"("ls":1)");
  open(project("[" + stored + "]"));
  data("set_text_style", scoped(R"("layerId":2,"letterSpacing":7)"));
  EXPECT_NE(layer(2).find(R"("ls":7)"), std::string::npos) << layer(2);
  EXPECT_EQ(layer(2).find(R"("tr")"), std::string::npos) << layer(2);
}

}  // namespace
}  // namespace qm::agent
