// Drawing a one-layer drag apart from the rest: when the picture stays exact, and what each
// part's scene holds.
#include "engine/core/tests/store_test_support.h"

namespace qm::core::testing {
namespace {

// The layer with more fields; a blend mode replaces the layer's own.
std::string withFields(std::string layer, std::string_view fields) {
  // The text from shapeLayer already holds "bm":0, so adding a second "bm" would give the object a
  // duplicate key. The six characters replaced are exactly "bm":0. If they were absent, find would
  // return npos and replace would throw std::out_of_range.
  if (fields.starts_with("\"bm\":"))
    return layer.replace(layer.find("\"bm\":0"), 6, std::string(fields));
  // Position 1 is just after the opening brace, so the new fields go first and need only a comma
  // behind them.
  return layer.insert(1, std::string(fields) + ",");
}

// Layer 2, the middle box, is the one dragged by default, which leaves one neighbour on each side
// of it.
class DragApart : public StoreTest {
 protected:
  // Three boxes, top (1) to bottom (3), with extra fields per layer.
  void openBoxes(std::string_view top = "", std::string_view middle = "",
                 std::string_view bottom = "", std::string extraLayers = "") {
    auto box = [](int id, std::string_view extra) {
      std::string layer = shapeLayer(id, "Box " + std::to_string(id), 100.0 * id, 100);
      return extra.empty() ? layer : withFields(layer, extra);
    };
    open(project("[" + box(1, top) + "," + box(2, middle) + "," + box(3, bottom) + extraLayers +
                 "]"));
  }
  // The ids are passed as JSON array text, so a test can ask for several layers or another one.
  Value part(std::string_view name, std::string_view ids = "[2]") {
    return run("dragPartScene",
               "{\"ids\":" + std::string(ids) + ",\"part\":\"" + std::string(name) + "\"}");
  }
  // The ids are joined in scene order, so comparing with "9,1" checks stacking as well as
  // membership.
  std::string idsOfPart(std::string_view name) {
    std::string out;
    Value scene = part(name);
    for (const Value& layer : scene["layers"].items())
      out += (out.empty() ? "" : ",") + compact(layer["ind"]);
    return out;
  }
};

TEST_F(DragApart, EachPartHoldsItsSideAndTheDraggedLayerKeepsItsSlots) {
  openBoxes();
  EXPECT_EQ(idsOfPart("above"), "1");
  EXPECT_EQ(idsOfPart("dragged"), "2");
  EXPECT_EQ(idsOfPart("below"), "3");
  // The slot name is built from the layer's id, 2, and must survive in the separate scene for its
  // position to stay addressable.
  EXPECT_EQ(part("dragged")["layers"][0]["ks"]["p"]["sid"].as_string(), "__quillmote_layer_2_p");
  EXPECT_TRUE(part("above", "[1,2]").is_null());  // one layer at a time
}

TEST_F(DragApart, LayersThatHangFromAnotherSideAreCarriedInvisibly) {
  // The bottom box hangs from a null above everything.
  open(project(
      R"([{"ddd":0,"ind":9,"ty":3,"nm":"N","sr":1,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[0,0,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},"ao":0,"ip":0,"op":120,"st":0,"bm":0},)" +
      shapeLayer(1, "A", 100, 100) + "," + shapeLayer(2, "B", 200, 100) + "," +
      withFields(shapeLayer(3, "C", 300, 100), R"("parent":9)") + "]"));
  Value below = part("below");
  // Box 3 takes its transform from null 9, so the part below needs both. The null gets opacity 0
  // there, while box 3 keeps 100.
  ASSERT_EQ(below["layers"].size(), 2u);
  EXPECT_EQ(compact(below["layers"][0]["ind"]), "9");
  EXPECT_EQ(compact(below["layers"][0]["ks"]["o"]), R"({"a":0,"k":0})");
  EXPECT_EQ(compact(below["layers"][1]["ks"]["o"]), R"({"a":0,"k":100})");
  // In its own part the null is an ordinary member, listed ahead of box 1.
  EXPECT_EQ(idsOfPart("above"), "9,1");
}

TEST_F(DragApart, DragsThatWouldChangeThePictureAreNotDrawnApart) {
  struct Case {
    const char* what;
    std::string_view top, middle, bottom;
    bool apart;
  };
  // Each row decorates layers 1, 2 and 3 in that order. Blending on or above layer 2 mixes with
  // pixels from another part, and a matte or parent link to layer 2 ties two parts together, so
  // those rows expect a refusal.
  const Case cases[] = {
      {"the dragged layer blends", "", R"("bm":1)", "", false},
      {"a layer above blends", R"("bm":3)", "", "", false},
      {"a layer below blends (with what is under it only)", "", "", R"("bm":3)", true},
      {"the dragged layer is matted", R"("td":1)", R"("tt":1)", "", false},
      {"the dragged layer is a matte source", "", R"("td":1)", R"("tt":1)", false},
      {"a matte across it", "", "", R"("tt":1,"tp":1)", false},
      {"a child of the dragged layer", "", "", R"("parent":2)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    openBoxes(c.top, c.middle, c.bottom);
    // A null scene is how the command declines, so "not null" is compared directly with the
    // expected flag.
    EXPECT_EQ(!part("below").is_null(), c.apart);
  }
  // A matte pair wholly below is drawn with the layers below.
  openBoxes("", "", "",
            "," + withFields(shapeLayer(4, "Source", 400, 100), R"("td":1)") + "," +
                withFields(shapeLayer(5, "Matted", 400, 100), R"("tt":1)"));
  // Source 4 and matted layer 5 both lie under layer 2, so their link crosses no boundary and the
  // drag stays possible.
  EXPECT_EQ(idsOfPart("below"), "3,4,5");
}

}  // namespace
}  // namespace qm::core::testing
