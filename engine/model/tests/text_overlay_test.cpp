/*
 * Covers the text that is drawn by an overlay instead of the renderer. One predicate picks such
 * layers, a second function marks them hidden in the composition given to the renderer, and the
 * item functions compute what the overlay needs to paint them: matrix, font, colours, lines and
 * masks. The predicate and the hiding must agree, or a text would be drawn twice or not at all.
 * Fixtures are built as JSON strings so that each case can add just the members it is about.
 */
#include "engine/model/text_overlay.h"

#include <gtest/gtest.h>

#include "engine/model/fonts.h"

using namespace qm::model;
using qm::json::parse;

namespace {

Value js(std::string_view text) {
  auto r = parse(text);
  EXPECT_TRUE(r.ok()) << (r.error ? r.error->message : "") << " in " << text;
  return r.value;
}

// A text layer at (100, 50) with one document; `doc` holds the document's extra members.
std::string textLayer(int ind, const std::string& doc, const std::string& extra = "") {
  // The document's extra members come after a comma, so doc must not be empty. An f given there
  // follows the default "Body" and is the one that takes effect. The extra layer members need
  // their own leading comma.
  return R"({"ty":5,"ind":)" + std::to_string(ind) +
         R"(,"ip":0,"op":60,"ks":{"p":{"a":0,"k":[100,50]},"a":{"a":0,"k":[0,0]},)"
         R"("s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":80}},)"
         R"("t":{"d":{"k":[{"t":0,"s":{"s":20,"f":"Body",)" +
         doc + R"(}}]}})" + extra + "}";
}

// A composition whose font "Body" is the default family and "Serif" is Georgia.
Value composition(const std::string& layers) {
  // Asking for the default family, instead of spelling it out, keeps the cases valid if that
  // default changes.
  std::string family(defaultFontFamily());
  return js(
      R"({"w":400,"h":300,"ip":0,"op":60,"fonts":{"list":[)"
      R"({"fName":"Body","fFamily":")" +
      family +
      R"(","fStyle":"Regular"},{"fName":"Serif","fFamily":"Georgia","fStyle":"Bold Italic"}]},)"
      R"("layers":[)" +
      layers + "]}");
}

}  // namespace

TEST(TextOverlay, WhichLayersTheRendererCannotDraw) {
  struct Case {
    const char* name;
    std::string layer;
    bool drawn;
  };
  // The rows show what moves a text to the overlay: a character above U+00FF, another family, a
  // stroke, or a translucent fill. Being hidden, 3D, part of a matte or carrying effects keeps a
  // layer out even when its text qualifies, while a parent does not. All keys count, so Chinese in
  // a later key is enough.
  const Case cases[] = {
      {"plain Latin-1 text", textLayer(1, R"("t":"Café ÿ")"), false},
      {"Chinese text", textLayer(1, R"("t":"你好")"), true},
      {"the first character past Latin-1", textLayer(1, "\"t\":\"\xC4\x80\""), true},
      {"another font family", textLayer(1, R"("t":"Hi","f":"Serif")"), true},
      {"an unknown font name is its own family", textLayer(1, R"("t":"Hi","f":"Arial")"), true},
      {"a stroke colour", textLayer(1, R"("t":"Hi","sc":[1,0,0],"sw":2)"), true},
      {"a fill with alpha", textLayer(1, R"("t":"Hi","fc":[1,0,0,0.5])"), true},
      {"an opaque three-part fill", textLayer(1, R"("t":"Hi","fc":[1,0,0])"), false},
      {"hidden", textLayer(1, R"("t":"你好")", R"(,"hd":true)"), false},
      {"a matte target", textLayer(1, R"("t":"你好")", R"(,"tt":1)"), false},
      {"a matte source", textLayer(1, R"("t":"你好")", R"(,"td":1)"), false},
      {"3D", textLayer(1, R"("t":"你好")", R"(,"ddd":1)"), false},
      {"with effects", textLayer(1, R"("t":"你好")", R"(,"ef":[{"ty":5}])"), false},
      {"with a parent", textLayer(1, R"("t":"你好")", R"(,"parent":9)"), true},
      {"a later key with Chinese",
       R"({"ty":5,"ind":1,"ks":{},"t":{"d":{"a":1,"k":[{"t":0,"s":{"t":"Hi","s":20,"f":"Body"}},)"
       R"({"t":10,"s":{"t":"你好","s":20,"f":"Body"}}]}}})",
       true},
      {"a shape layer", R"({"ty":4,"ind":1,"ks":{},"shapes":[]})", false},
  };
  for (const Case& c : cases) {
    Value comp = composition(c.layer);
    EXPECT_EQ(drawnByTextOverlay(comp["layers"][0], comp), c.drawn) << c.name;
    Value hidden = hideOverlayText(comp);
    // A layer hidden from the start stays hidden, although the overlay does not draw it; hence the
    // search for hd in the source.
    EXPECT_EQ(hidden["layers"][0]["hd"].as_bool(false),
              c.drawn || c.layer.find("\"hd\"") != std::string::npos)
        << c.name;
    // Nothing to hide: the very same value, so the scene text reuses it.
    if (!c.drawn) {
      EXPECT_TRUE(hidden.identical(comp)) << c.name;
    }
  }
}

TEST(TextOverlay, ComputedFields) {
  Value comp = composition(
      textLayer(
          1, R"("t":"第一行\r第二行\n3","j":2,"tr":100,"fc":[1,0,0],"sc":[0,0,1],"sw":3,"of":1)") +
      "," + textLayer(2, R"("t":"你","lh":30,"ls":4,"j":1,"f":"Serif","fc":[0,1,0,0.25])"));
  auto a = textOverlayItem(comp["layers"][0], 0, comp);
  ASSERT_TRUE(a);
  EXPECT_EQ((*a)["id"].as_number(), 1);
  // The anchor is at the origin, with scale 100 and no rotation, so only the position is left in
  // the matrix.
  EXPECT_EQ(qm::json::write((*a)["matrix"]), "[1,0,0,1,100,50]");
  EXPECT_DOUBLE_EQ((*a)["opacity"].as_number(), 0.8);
  EXPECT_EQ((*a)["fontFamily"].as_string(), fontDisplayStack(defaultFontFamily()));
  // Weight and slant come from the font's fStyle: "Regular" gives 400 and upright, "Bold Italic"
  // gives 700 and italic.
  EXPECT_EQ((*a)["fontWeight"].as_number(), 400);
  EXPECT_FALSE((*a)["italic"].as_bool());
  EXPECT_EQ((*a)["justify"].as_number(), 2);
  EXPECT_DOUBLE_EQ((*a)["lineHeight"].as_number(), 24);    // no lh: 1.2 x size
  EXPECT_DOUBLE_EQ((*a)["letterSpacing"].as_number(), 2);  // tr 100 x 20 / 1000
  EXPECT_EQ(qm::json::write((*a)["fill"]), "[1,0,0,1]");
  // Three-part colours gain an alpha of 1, for the stroke as for the fill above.
  EXPECT_EQ(qm::json::write((*a)["stroke"]), R"({"color":[0,0,1,1],"width":3})");
  EXPECT_TRUE((*a)["strokeOverFill"].as_bool());
  // Both \r and \n end a line.
  EXPECT_EQ(qm::json::write((*a)["lines"]), R"(["第一行","第二行","3"])");

  auto b = textOverlayItem(comp["layers"][1], 0, comp);
  ASSERT_TRUE(b);
  EXPECT_EQ((*b)["fontFamily"].as_string(), fontDisplayStack("Georgia"));
  EXPECT_EQ((*b)["fontWeight"].as_number(), 700);
  EXPECT_TRUE((*b)["italic"].as_bool());
  EXPECT_EQ((*b)["justify"].as_number(), 1);
  EXPECT_DOUBLE_EQ((*b)["lineHeight"].as_number(), 30);
  EXPECT_DOUBLE_EQ((*b)["letterSpacing"].as_number(), 4);  // ls wins over tr
  EXPECT_EQ(qm::json::write((*b)["fill"]), "[0,1,0,0.25]");
  // Without a stroke colour the member is null, and no stroke can lie over the fill.
  EXPECT_TRUE((*b)["stroke"].is_null());
  EXPECT_FALSE((*b)["strokeOverFill"].as_bool());

  // The live text of the in-place editor replaces the document's.
  auto live = textOverlayItem(comp["layers"][1], 0, comp, std::string("新\n行"));
  ASSERT_TRUE(live);
  EXPECT_EQ(qm::json::write((*live)["lines"]), R"(["新","行"])");
}

TEST(TextOverlay, ParentTransformTimeRangeAndPaintOrder) {
  // The parent (a null) scales by 2 and moves to (10, 20); the text sits at (100, 50) in it.
  Value comp = composition(
      textLayer(1, R"("t":"你好")", R"(,"parent":2,"ip":5,"op":15)") +
      R"(,{"ty":3,"ind":2,"hd":true,"ks":{"p":{"a":0,"k":[10,20]},"a":{"a":0,"k":[0,0]},)"
      R"("s":{"a":0,"k":[200,200]},"r":{"a":0,"k":0}}},)" +
      textLayer(3, R"("t":"Plain")") + "," + textLayer(4, R"("t":"底")"));
  auto item = textOverlayItem(comp["layers"][0], 5, comp);
  ASSERT_TRUE(item);
  // The parent's scale applies to the child's position before its own offset: 2 x 100 + 10 = 210
  // and 2 x 50 + 20 = 120. The parent counts although it is hidden.
  EXPECT_EQ(qm::json::write((*item)["matrix"]), "[2,0,0,2,210,120]");
  // The range includes ip and excludes op, so the layer shows from 5 up to but not including 15.
  EXPECT_FALSE(textOverlayItem(comp["layers"][0], 4, comp)) << "before its in point";
  EXPECT_FALSE(textOverlayItem(comp["layers"][0], 15, comp)) << "at its out point";

  // Joins the ids in paint order, so that one comparison checks both selection and order.
  auto ids = [&](double frame) {
    std::string out;
    Value items = textOverlayItems(comp, frame);
    for (const Value& i : items.items())
      out += std::to_string(static_cast<int>(i["id"].as_number())) + " ";
    return out;
  };
  EXPECT_EQ(ids(5), "4 1 ");  // bottom first; the Latin layer is the renderer's
  // Layer 1 ended at 15, which leaves layer 4 alone.
  EXPECT_EQ(ids(20), "4 ");
}

TEST(TextOverlay, MasksInCanvasUnits) {
  // Three masks: an inverted subtract at half opacity, one with mode n, and an open path with a
  // curved start and no opacity member.
  const std::string mask =
      R"(,"masksProperties":[{"mode":"s","inv":true,"o":{"a":0,"k":50},"pt":{"a":0,"k":)"
      R"({"c":true,"v":[[0,0],[10,0],[10,10]],"i":[[0,0],[0,0],[0,0]],"o":[[0,0],[0,0],[0,0]]}}},)"
      R"({"mode":"n","pt":{"a":0,"k":{"c":true,"v":[[0,0],[1,1]],"i":[[0,0],[0,0]],"o":[[0,0],[0,0]]}}},)"
      R"({"mode":"a","pt":{"a":0,"k":{"c":false,"v":[[0,0],[4,0]],"i":[[0,0],[0,0]],"o":[[1,2],[0,0]]}}}])";
  Value comp = composition(textLayer(1, R"("t":"你好")", mask));
  auto item = textOverlayItem(comp["layers"][0], 0, comp);
  ASSERT_TRUE(item);
  const Value& masks = (*item)["masks"];
  ASSERT_EQ(masks.size(), 2u) << "mode n draws nothing";
  EXPECT_EQ(masks[0]["mode"].as_string(), "s");
  EXPECT_TRUE(masks[0]["inverted"].as_bool());
  EXPECT_DOUBLE_EQ(masks[0]["opacity"].as_number(), 0.5);
  // The points are moved by the layer's position, (100, 50). Straight edges are still written as
  // curves with their control points on the vertices, and a closed path gets a last curve back to
  // its start before the Z.
  EXPECT_EQ(masks[0]["d"].as_string(),
            "M 100 50 C 100 50 110 50 110 50 C 110 50 110 60 110 60 C 110 60 100 50 100 50 Z");
  EXPECT_EQ(masks[1]["mode"].as_string(), "a");
  // A missing opacity means fully opaque.
  EXPECT_DOUBLE_EQ(masks[1]["opacity"].as_number(), 1);
  // Tangents are relative to their vertex: [1,2] from (100, 50) gives the control point (101, 52).
  // An open path has neither the returning curve nor the Z.
  EXPECT_EQ(masks[1]["d"].as_string(), "M 100 50 C 101 52 104 50 104 50");
}
