// The appearance section's gradient controls: stop positions (percent, one decimal,
// kept in order), colours with their alpha, and the start and end points, each control
// one merge-key family so a typing session is one undo step.
#include "engine/core/tests/store_test_support.h"

namespace qm::core::testing {
namespace {

// The gradient's k array is flat, four numbers per stop: position, red, green, blue.
// [0,1,0,0,1,0,0,1] is therefore red at 0 and blue at 1, with no alpha values stored.
std::string gradientLayer() {
  return R"({"ty":4,"ind":1,"nm":"G","sr":1,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[256,256,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},"ao":0,"shapes":[{"ty":"gr","nm":"Rectangle","it":[{"ty":"rc","d":1,"s":{"a":0,"k":[100,100]},"p":{"a":0,"k":[0,0]},"r":{"a":0,"k":0}},{"ty":"gf","o":{"a":0,"k":100},"r":1,"t":1,"s":{"a":0,"k":[-50,0]},"e":{"a":0,"k":[50,0]},"g":{"p":2,"k":{"a":0,"k":[0,1,0,0,1,0,0,1]}}},{"ty":"tr","p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}]}],"ip":0,"op":120,"st":0,"bm":0})";
}

class PanelsGradient : public StoreTest {
 protected:
  void SetUp() override {
    open(project("[" + gradientLayer() + "]"));
    run("setSelection", R"({"ids":[1]})");
  }
  Value gradient() { return run("propertyPanel")["layer"]["appearance"]["fill"]["gradient"]; }
  // Adds the paint name to each request, so the rows below give only the field and its values.
  Value edit(const Value& input) { return run("setShapeGradient", input.set("paint", "fill")); }
};

TEST_F(PanelsGradient, ThePanelReadsTheStopsAndPoints) {
  Value g = gradient();
  EXPECT_EQ(g["type"].as_string(), "linear");
  EXPECT_EQ(compact(g["start"]), "[-50,0]");
  EXPECT_EQ(compact(g["end"]), "[50,0]");
  ASSERT_EQ(g["stops"].size(), 2u);
  EXPECT_EQ(g["stops"][0]["color"].as_string(), "#ff0000");
  // The document stores this position as 1 and the panel reports it in percent, hence 100. The
  // alpha below reads 1 although the fixture stores none.
  EXPECT_EQ(g["stops"][1]["position"]["value"].as_number(), 100);
  EXPECT_EQ(g["stops"][1]["alpha"].as_number(), 1);
}

TEST_F(PanelsGradient, EditsAreRoundedClampedAndKeepTheStopsInOrder) {
  // Rows build on one another. In check, a letter picks the property and a digit the stop, so "p0"
  // is the position of stop 0, while "s" and "e" alone mean the start and end points. Position
  // 12.34 rounds to 12.3, 250 stops at 100 and -5 at 0. The colour suffix 80 is hexadecimal for
  // 128, and 128/255 gives the long alpha value.
  struct Case {
    const char* input;
    const char* check;  // JSON path into the controls written compactly
    const char* want;
  } cases[] = {
      {R"({"field":"stopPosition","stop":0,"value":12.34})", "p0", "12.3"},
      {R"({"field":"stopPosition","stop":1,"value":250})", "p1", "100"},
      {R"({"field":"stopPosition","stop":0,"value":-5})", "p0", "0"},
      {R"({"field":"stopColor","stop":1,"color":"#00ff00"})", "c1", "\"#00ff00\""},
      {R"({"field":"stopColor","stop":1,"color":"#0000ff80"})", "a1", "0.5019607843137255"},
      {R"({"field":"stopAlpha","stop":0,"value":1.5})", "a0", "1"},
      {R"({"field":"stopAlpha","stop":0,"value":0.25})", "a0", "0.25"},
      {R"({"field":"start","point":[-10,20]})", "s", "[-10,20]"},
      {R"({"field":"end","point":[30,40]})", "e", "[30,40]"},
  };
  // The panel is read again after every edit, so each check sees the stored result and not the
  // request.
  for (const Case& c : cases) {
    edit(J(c.input));
    Value g = gradient();
    std::string k = c.check;
    Value got = k == "s" ? g["start"] : k == "e" ? g["end"] : Value();
    // Two-character checks address a stop; subtracting '0' turns the digit into its index, which
    // works for single digits only.
    if (k.size() == 2) {
      const Value& stop = g["stops"][static_cast<std::size_t>(k[1] - '0')];
      got = k[0] == 'p' ? stop["position"]["value"] : k[0] == 'c' ? stop["color"] : stop["alpha"];
    }
    EXPECT_EQ(compact(got), c.want) << c.input;
  }
  // Moving the first stop past the second reorders them: the red stop comes last.
  edit(J(R"({"field":"stopColor","stop":0,"color":"#ff0000"})"));
  // The stops stand at 0 (red) and 100 (blue) here. Moving red to 80 keeps it first; moving blue
  // from 100 to 20 then puts it ahead, so index 0 is at 20 and index 1 is red. A stop index is
  // thus only valid until the next reordering.
  edit(J(R"({"field":"stopPosition","stop":0,"value":80})"));
  edit(J(R"({"field":"stopPosition","stop":1,"value":20})"));
  Value g = gradient();
  EXPECT_EQ(g["stops"][0]["position"]["value"].as_number(), 20);
  EXPECT_EQ(g["stops"][1]["color"].as_string(), "#ff0000");
}

TEST_F(PanelsGradient, OneControlTypedAtIsOneStepAndBadInputIsRefused) {
  std::size_t before = undoSteps();
  edit(J(R"({"field":"stopPosition","stop":0,"value":10})"));
  // Both position edits fall into one step, 200 ms apart. The alpha edit follows after the same
  // gap but starts a second step, since it is another control.
  clockMs += 200;
  edit(J(R"({"field":"stopPosition","stop":0,"value":20})"));
  EXPECT_EQ(undoSteps(), before + 1);
  clockMs += 200;
  edit(J(R"({"field":"stopAlpha","stop":0,"value":0.5})"));
  EXPECT_EQ(undoSteps(), before + 2);
  // The gradient has two stops, so index 5 names none and the edit reports itself ignored.
  EXPECT_TRUE(edit(J(R"({"field":"stopColor","stop":5,"color":"#000000"})"))["ignored"].as_bool());
  // This request names a valid stop but carries no colour, and its result is not checked through
  // the ignored flag as the one above is.
  run("setShapeGradient", R"({"paint":"fill","field":"stopColor","stop":0})", true);
  // A solid stroke has no gradient to edit.
  EXPECT_TRUE(
      run("setShapeGradient", R"({"paint":"stroke","field":"start","point":[0,0]})")["ignored"]
          .as_bool());
}

}  // namespace
}  // namespace qm::core::testing
