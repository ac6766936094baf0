// A precomposition layer's panel lists the paints of the layers inside it and edits them
// in the asset, one merge-key family per paint and control.
#include "engine/core/tests/store_test_support.h"

namespace qm::core::testing {
namespace {

// The refId "comp_1" has to match the asset id built in SetUp, and ind 5 is the id that SetUp
// selects; change either one in both places.
std::string precompLayer() {
  return R"({"ty":0,"ind":5,"nm":"Pre","refId":"comp_1","sr":1,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[256,256,0]},"a":{"a":0,"k":[256,256,0]},"s":{"a":0,"k":[100,100,100]}},"ao":0,"w":512,"h":512,"ip":0,"op":120,"st":0,"bm":0})";
}

class PanelsAssetPaint : public StoreTest {
 protected:
  // The selection comes after the open because paints() reads the panel of the selected layer,
  // here the precomposition and not the layer inside it.
  void SetUp() override {
    std::string assets = R"([{"id":"comp_1","layers":[)" + shapeLayer(1, "Inner") + "]}]";
    open(project("[" + precompLayer() + "]", assets));
    run("setSelection", R"({"ids":[5]})");
  }
  Value paints() { return run("propertyPanel")["layer"]["precomp"]["assetPaints"]; }
  // Reads the document directly, so a test can check the stored value and not just the panel's
  // view of it. The indexes follow the paint key "1::0.it.1": shape 0, then item 1 of its group.
  const Value& fill() { return root()["assets"][0]["layers"][0]["shapes"][0]["it"][1]; }
};

TEST_F(PanelsAssetPaint, TheInnerPaintsAreListedAndEditedInTheAsset) {
  Value p = paints();
  EXPECT_EQ(p["assetId"].as_string(), "comp_1");
  ASSERT_EQ(p["paints"].size(), 1u);
  EXPECT_EQ(
      compact(p["paints"][0]),
      R"({"key":"1::0.it.1","layer":"Inner","kind":"fill","color":"#ff0000","opacity":{"value":100,"text":"100"}})");
  // The rows run in order on one document, so each expects what earlier rows left behind. Opacity
  // 40 is stored as is, -3 then stops at 0, and the malformed colour in the last row leaves both
  // green and 0 in place.
  struct Case {
    const char* input;
    const char* color;
    double opacity;
  } cases[] = {
      {R"({"field":"color","color":"#00ff00"})", "#00ff00", 100},
      {R"({"field":"opacity","value":150})", "#00ff00", 100},
      {R"({"field":"opacity","value":40})", "#00ff00", 40},
      {R"({"field":"opacity","value":-3})", "#00ff00", 0},
      {R"({"field":"color","color":"#zz0000"})", "#00ff00", 0},
  };
  for (const Case& c : cases) {
    // The rows leave out the paint key, which is added here; both properties are then checked, so
    // an edit to one that disturbs the other fails.
    run("setAssetPaint", J(c.input).set("paintKey", "1::0.it.1"));
    Value paint = paints()["paints"][0];
    EXPECT_EQ(paint["color"].as_string(), c.color) << c.input;
    EXPECT_EQ(paint["opacity"]["value"].as_number(), c.opacity) << c.input;
  }
  EXPECT_EQ(compact(fill()["c"]["k"]), "[0,1,0,1]");
}

TEST_F(PanelsAssetPaint, OneControlIsOneStepAndOtherLayersAreIgnored) {
  std::size_t before = undoSteps();
  run("setAssetPaint", R"({"paintKey":"1::0.it.1","field":"opacity","value":10})");
  // The second edit comes 100 ms later on the test clock with the same paint and field, so it
  // joins the first undo step.
  clockMs += 100;
  run("setAssetPaint", R"({"paintKey":"1::0.it.1","field":"opacity","value":20})");
  EXPECT_EQ(undoSteps(), before + 1);
  EXPECT_TRUE(
      run("setAssetPaint", R"({"paintKey":"9::0.it.1","field":"opacity","value":5})")["ignored"]
          .as_bool());
  // The same key was accepted above; with nothing selected there is no precomposition to resolve
  // it against, so the edit is ignored.
  run("setSelection", R"({"ids":[]})");
  EXPECT_TRUE(
      run("setAssetPaint", R"({"paintKey":"1::0.it.1","field":"opacity","value":5})")["ignored"]
          .as_bool());
}

}  // namespace
}  // namespace qm::core::testing
