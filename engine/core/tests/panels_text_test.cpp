// The text section's font, stroke and key-toggle state: a font change registers the
// family, weight and slant in the document and keeps the rest; the stroke is added,
// sized (never below 0) and removed; the toggle shows a key at the current frame.
#include "engine/core/tests/store_test_support.h"

namespace qm::core::testing {
namespace {

class PanelsText : public StoreTest {
 protected:
  LayerId id = 0;
  void SetUp() override {
    open(project("[" + shapeLayer(1, "Box") + "]"));
    Value placed =
        run("placeText", Value::object({{"at", Value::object({{"x", 100}, {"y", 100}})}}));
    id = static_cast<LayerId>(placed["layerId"].as_number());
  }
  Value text() { return run("propertyPanel")["layer"]["text"]; }
  Value doc() { return (*in.findLayer(id))["t"]["d"]["k"][0]["s"]; }
  std::string fontName() { return std::string(doc()["f"].as_string()); }
};

TEST_F(PanelsText, FontChangesRegisterTheFontAndKeepWhatIsNotNamed) {
  struct Case {
    const char* input;
    const char* family;
    double weight;
    bool italic;
    const char* fName;
  } cases[] = {
      {R"({"family":"DM Sans"})", "DM Sans", 400, false, "DM Sans"},
      {R"({"weight":700})", "DM Sans", 700, false, "DM Sans Bold"},
      {R"({"italic":true})", "DM Sans", 700, true, "DM Sans Bold Italic"},
      {R"({"family":"Georgia"})", "Georgia", 700, true, "Georgia Bold Italic"},
      {R"({"weight":1001})", "Georgia", 700, true, "Georgia Bold Italic"},  // ignored
      {R"({"weight":0.5})", "Georgia", 700, true, "Georgia Bold Italic"},   // ignored
  };
  for (const Case& c : cases) {
    run("setTextFont", c.input);
    Value font = text()["font"];
    EXPECT_EQ(font["family"].as_string(), c.family) << c.input;
    EXPECT_EQ(font["weight"].as_number(), c.weight) << c.input;
    EXPECT_EQ(font["italic"].as_bool(), c.italic) << c.input;
    EXPECT_EQ(fontName(), c.fName) << c.input;
  }
  // Every registered record stays listed once; the menu offers the bundled and the
  // document's families.
  std::string list = compact(root()["fonts"]["list"]);
  EXPECT_EQ(list.find("\"DM Sans Bold\""), list.rfind("\"DM Sans Bold\""));
  std::string families = compact(text()["font"]["families"]);
  for (const char* f : {"\"DM Sans\"", "\"Manrope\"", "\"Georgia\"", "\"Arial\""})
    EXPECT_NE(families.find(f), std::string::npos) << f;
  // Going back to a registered font reuses its record.
  std::size_t records = root()["fonts"]["list"].size();
  run("setTextFont", R"({"family":"DM Sans","weight":700,"italic":false})");
  EXPECT_EQ(fontName(), "DM Sans Bold");
  EXPECT_EQ(root()["fonts"]["list"].size(), records);
}

TEST_F(PanelsText, OneTypingSessionOnTheFontIsOneStep) {
  std::size_t before = undoSteps();
  run("setTextFont", R"({"weight":500})");
  clockMs += 100;
  run("setTextFont", R"({"weight":600})");
  EXPECT_EQ(undoSteps(), before + 1);
  run("undo");
  EXPECT_EQ(text()["font"]["weight"].as_number(), 400);
}

TEST_F(PanelsText, TheStrokeIsAddedSizedAndRemoved) {
  EXPECT_TRUE(text()["stroke"].is_null());
  // Width without a stroke changes nothing.
  EXPECT_TRUE(run("setTextStroke", R"({"field":"width","value":3})")["ignored"].as_bool());
  run("setTextStroke", R"({"field":"color","color":"#ff0000"})");
  EXPECT_EQ(compact(doc()["sc"]), "[1,0,0]");
  EXPECT_EQ(text()["stroke"]["width"]["value"].as_number(), 1);
  struct Case {
    double value, width;
  } widths[] = {{3.5, 3.5}, {-2, 0}, {0, 0}};
  for (const Case& c : widths) {
    run("setTextStroke", Value::object({{"field", "width"}, {"value", c.value}}));
    EXPECT_EQ(text()["stroke"]["width"]["value"].as_number(), c.width) << c.value;
  }
  EXPECT_EQ(text()["stroke"]["color"].as_string(), "#ff0000");
  run("setTextStroke", R"({"field":"remove"})");
  EXPECT_TRUE(text()["stroke"].is_null());
  EXPECT_FALSE(doc().contains("sw"));
}

TEST_F(PanelsText, TheKeyToggleShowsAKeyAtTheCurrentFrameOnly) {
  EXPECT_FALSE(text()["keyed"].as_bool());
  run("toggleTextKey");
  EXPECT_TRUE(text()["keyed"].as_bool());
  run("setFrame", R"({"frame":10})");
  EXPECT_FALSE(text()["keyed"].as_bool());
  run("toggleTextKey");
  EXPECT_TRUE(text()["keyed"].as_bool());
  run("setFrame", R"({"frame":0})");
  run("toggleTextKey");  // removes the key at 0
  EXPECT_FALSE(text()["keyed"].as_bool());
}

TEST_F(PanelsText, LockedOrNonTextLayersIgnoreTheControls) {
  run("setSelection", R"({"ids":[1]})");
  EXPECT_TRUE(run("setTextFont", R"({"weight":700})")["ignored"].as_bool());
  EXPECT_TRUE(run("setTextStroke", R"({"field":"color","color":"#00ff00"})")["ignored"].as_bool());
}

}  // namespace
}  // namespace qm::core::testing

namespace qm::core::testing {
namespace {

TEST_F(PanelsText, TheFillColourCarriesARealAlpha) {
  struct Case {
    const char* color;
    const char* fc;
    double alpha;
  } cases[] = {
      {"#ff000080", "[1,0,0,0.502]", 0.502},
      {"#00ff00", "[0,1,0,0.502]", 0.502},  // no alpha given: the alpha stays
      {"#0000ffff", "[0,0,1]", 1},          // opaque again: three components
      {"#0000ffzz", "[0,0,1]", 1},          // malformed: ignored
  };
  for (const Case& c : cases) {
    run("setTextField", Value::object({{"field", "color"}, {"text", c.color}}));
    EXPECT_EQ(compact(doc()["fc"]), c.fc) << c.color;
    EXPECT_EQ(text()["alpha"].as_number(), c.alpha) << c.color;
  }
}

}  // namespace
}  // namespace qm::core::testing
