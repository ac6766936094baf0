// Image import and replacement, pasted text, and the clipboard-event decisions.
#include "engine/core/actions/clipboard.h"
#include "engine/core/actions/image_import.h"
#include "engine/core/tests/store_test_support.h"

namespace qm::core::testing {
namespace {

// The two strings differ, so they count as different images. Sizes come from the declared width
// and height, so one string can serve for images of several sizes.
constexpr std::string_view kPng = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB";
constexpr std::string_view kWebp = "data:image/webp;base64,UklGRiQAAABXRUJQVlA4IBgAAAAw";

// The type stays image/png even when the WebP string is passed, and a test that needs another type
// sets it afterwards. The original size of 1234 bytes is what the notices show as 1 KB.
Value image(std::string_view dataUrl, double w, double h, std::string_view name,
            bool compressed = false) {
  return Value::object({{"dataUrl", dataUrl},
                        {"width", w},
                        {"height", h},
                        {"originalWidth", w},
                        {"originalHeight", h},
                        {"originalSize", 1234},
                        {"compressed", compressed},
                        {"svg", false},
                        {"mime", "image/png"},
                        {"name", name}});
}

// The layer sits at the centre of the 512 canvas, and only its anchor varies. Text in extra must
// begin with a comma, as it is added after the last field.
std::string imageLayer(int id, std::string_view refId, double ax, double ay,
                       std::string_view extra = "") {
  std::ostringstream s;
  s << R"({"ddd":0,"ind":)" << id << R"(,"ty":2,"nm":"Img )" << id << R"(","refId":")" << refId
    << R"(","sr":1,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[256,256,0]},"a":{"a":0,"k":[)"
    << ax << "," << ay
    << R"(,0]},"s":{"a":0,"k":[100,100,100]}},"ao":0,"ip":0,"op":120,"st":0,"bm":0)" << extra
    << "}";
  return s.str();
}

std::string asset(std::string_view id, double w, double h, std::string_view p = kPng) {
  std::ostringstream s;
  s << R"({"id":")" << id << R"(","w":)" << w << R"(,"h":)" << h << R"(,"u":"","p":")" << p
    << R"(","e":1})";
  return s.str();
}

class ImportsTest : public StoreTest {
 protected:
  // A token marks the document as it is now. Any later edit makes it stale, so tests take it just
  // before use.
  Value token() { return run("importToken"); }
  // The optional extra is the JSON of the drop point. Without it the import goes to the centre.
  Value importInput(const Value& img, std::string_view extra = "") {
    Value input = Value::object({{"token", token()}, {"image", img}});
    if (!extra.empty()) input = input.set("point", J(extra));
    return input;
  }
};

TEST_F(ImportsTest, ImportAddsALayerReusingIdenticalAssets) {
  // The existing asset holds the WebP string, so the first PNG import finds nothing to reuse.
  open(project("[" + imageLayer(1, "image_1", 5, 5) + "," + shapeLayer(2, "Box") + "]",
               "[" + asset("image_1", 10, 10, kWebp) + "]"));
  // Starting from another tool lets the later check show that an import switches back to "select".
  in.state.tool = "rect";
  const std::string before = compact(root());

  // 1000 x 500 fits 80 % of the 512 canvas: 40.96 % rounds to 41.
  Value first = run("importImageFile", importInput(image(kPng, 1000, 500, "photo.png", true)));
  // New ids follow the ones in use: layers 1 and 2 lead to 3, and image_1 leads to image_2.
  EXPECT_EQ(first["layerId"].as_number(), 3);
  EXPECT_EQ(first["assetId"].as_string(), "image_2");
  EXPECT_FALSE(first["reused"].as_bool());
  // Imported layers go on top of the stack, which is index 0.
  const Value& layer = root()["layers"][0];
  EXPECT_EQ(layer["ind"].as_number(), 3);
  // The layer takes the file name without its extension, while the asset keeps the full name.
  EXPECT_EQ(layer["nm"].as_string(), "photo");
  EXPECT_EQ(layer["refId"].as_string(), "image_2");
  EXPECT_EQ(compact(layer["ks"]["s"]["k"]), "[41,41,100]");
  EXPECT_EQ(compact(layer["ks"]["p"]["k"]), "[256,256,0]");
  EXPECT_EQ(compact(root()["assets"][1]), R"({"id":"image_2","w":1000,"h":500,"u":"","p":")" +
                                              std::string(kPng) + R"(","e":1,"nm":"photo.png"})");
  EXPECT_EQ(in.state.selectedIds, std::vector<LayerId>{3});
  EXPECT_EQ(in.state.tool, "select");
  EXPECT_TRUE(in.scaleLinked(3));
  EXPECT_EQ(noticeKey(), "已导入 {0}（{1}×{2}{3}{4}{5}）");
  // The fourth argument is the size, the fifth tells of compression, and the last stays empty
  // unless an asset was reused.
  EXPECT_EQ(in.state.notice.args, (std::vector<std::string>{"photo.png", "1000", "500", "，约 1 KB",
                                                            "，已自动压缩", ""}));

  // The same image again, at a point, reuses the asset.
  Value second = run("importImageFile",
                     importInput(image(kPng, 1000, 500, "again.png"), R"({"x":10,"y":20})"));
  // The file is named again.png this time, so the match does not depend on the name.
  EXPECT_TRUE(second["reused"].as_bool());
  EXPECT_EQ(second["assetId"].as_string(), "image_2");
  EXPECT_EQ(root()["assets"].size(), 2u);
  EXPECT_EQ(compact(root()["layers"][0]["ks"]["p"]["k"]), "[10,20,0]");
  EXPECT_EQ(in.state.notice.args.back(), "，已复用现有资源");

  // Each import is one step holding both its layer and its asset, so two undos restore the
  // starting text exactly.
  run("undo");
  run("undo");
  EXPECT_EQ(compact(root()), before);

  // A file name without a stem names the layer by its id.
  run("importImageFile", importInput(image(kPng, 10, 10, "")));
  EXPECT_EQ(root()["layers"][0]["nm"].as_string(), "图片 3");
}

TEST_F(ImportsTest, AStaleTokenIsRefusedWithTheNotice) {
  open(project("[" + shapeLayer(1, "Box") + "]"));
  Value stale = token();
  // A rename has nothing to do with images, yet it is enough to make the earlier token stale.
  run("changeLayer", R"({"id":1,"edits":[{"path":["nm"],"value":"Renamed"}]})");
  const std::string before = compact(root());
  std::size_t steps = undoSteps();

  Value input = Value::object({{"token", stale}, {"image", image(kPng, 10, 10, "a.png")}});
  Value out = run("importImageFile", input);
  // A stale token is an ordinary answer with a "refused" notice, not an error, and it leaves the
  // history alone as well.
  EXPECT_EQ(out["refused"]["key"].as_string(), "项目已切换，图片导入已取消");
  EXPECT_FALSE(out["changed"].as_bool());
  // The project has no image layer at all, yet the answer speaks of the token, so staleness is
  // checked before the target.
  Value replaced = run("replaceImage", input);
  EXPECT_EQ(replaced["refused"]["key"].as_string(), "项目已切换，图片替换已取消");
  EXPECT_EQ(compact(root()), before);
  EXPECT_EQ(undoSteps(), steps);

  // A token taken in another document is stale here too.
  Value other = token().set("documentId", "elsewhere");
  // The token is otherwise current, so the foreign document id alone causes the refusal.
  Value moved = run("importImageFile",
                    Value::object({{"token", other}, {"image", image(kPng, 10, 10, "a.png")}}));
  EXPECT_EQ(moved["refused"]["key"].as_string(), "项目已切换，图片导入已取消");

  // The dialog is a pending interaction until it is confirmed or closed.
  run("openImageImport");
  EXPECT_TRUE(in.hasPendingInteraction());
  // Confirming both imports the image and ends the pending interaction, hence two layers
  // afterwards.
  run("confirmImageImport", importInput(image(kPng, 10, 10, "a.png")));
  EXPECT_FALSE(in.hasPendingInteraction());
  EXPECT_EQ(root()["layers"].size(), 2u);
  run("openImageImport");
  run("closeImageImport");
  EXPECT_FALSE(in.hasPendingInteraction());
}

TEST_F(ImportsTest, ReplaceSharedAndSingleAssets) {
  // Layer 1 uses image_1 alone and is cropped to its right half; layers 2 and 3 share image_2.
  const std::string crop = R"(,"crop":{"x":0.5,"y":0,"w":0.5,"h":1})";
  open(project("[" + imageLayer(1, "image_1", 100, 50, crop) + "," +
                   imageLayer(2, "image_2", 100, 50) + "," + imageLayer(3, "image_2", 100, 50) +
                   "]",
               "[" + asset("image_1", 200, 100) + "," + asset("image_2", 200, 100) + "]"));
  const std::string before = compact(root());

  // No other layer uses image_1, so the asset is rewritten in place and keeps its id.
  Value single =
      run("replaceImage",
          Value::object(
              {{"token", token()}, {"id", 1}, {"image", image(kWebp, 400, 300, "new.webp")}}));
  EXPECT_EQ(single["assetId"].as_string(), "image_1");
  EXPECT_FALSE(single["separate"].as_bool());
  EXPECT_EQ(compact(root()["assets"][0]), R"({"id":"image_1","w":400,"h":300,"u":"","p":")" +
                                              std::string(kWebp) + R"(","e":1,"nm":"new.webp"})");
  const Value& l1 = root()["layers"][0];
  // The anchor stays at the same relative point: 100 × 400 / 200 = 200 and 50 × 300 / 100 = 150.
  // The crop is stored in fractions, so it needs no change.
  EXPECT_EQ(compact(l1["ks"]["a"]["k"]), "[200,150,0]");  // scaled by 2 and 3
  EXPECT_EQ(compact(l1["crop"]), R"({"x":0.5,"y":0,"w":0.5,"h":1})");
  // The crop mask follows the new size: its left edge at half of 400.
  EXPECT_EQ(l1["masksProperties"][0]["pt"]["k"]["v"][0][0].as_number(), 200);
  EXPECT_EQ(noticeKey(), "已替换 {0}（{1}×{2}，约 {3} KB{4}）");
  EXPECT_EQ(in.state.notice.args, (std::vector<std::string>{"new.webp", "400", "300", "1", ""}));

  // The next call gives no id, so the selected layer is the one replaced.
  run("setSelection", R"({"ids":[3]})");
  Value shared =
      run("replaceImage",
          Value::object({{"token", token()}, {"image", image(kWebp, 100, 100, "b.webp")}}));
  // Layer 2 still needs image_2, so layer 3 gets a new asset, image_3, rather than changing both
  // pictures.
  EXPECT_TRUE(shared["separate"].as_bool());
  EXPECT_EQ(shared["assetId"].as_string(), "image_3");
  EXPECT_EQ(root()["layers"][2]["refId"].as_string(), "image_3");
  EXPECT_EQ(root()["layers"][1]["refId"].as_string(), "image_2");
  EXPECT_EQ(root()["assets"].size(), 3u);
  EXPECT_EQ(root()["assets"][1]["w"].as_number(), 200);  // the shared asset is untouched
  EXPECT_EQ(in.state.notice.args.back(), "，已创建独立资源");

  // Two undos take back the two replacements, so the refusals below start from the original
  // project.
  run("undo");
  run("undo");
  EXPECT_EQ(compact(root()), before);

  // Refusals, each with its notice and no change.
  struct Case {
    std::string input;
    std::string notice;
  };
  Value webp = image(kWebp, 10, 10, "c.webp");
  // All tokens are taken before the loop. They stay valid from row to row because a refusal
  // changes nothing. The rows cover a missing layer, no target at all, and an unsupported type.
  const std::vector<Case> cases = {
      {compact(Value::object({{"token", token()}, {"id", 9}, {"image", webp}})),
       "图片图层已不存在"},
      {compact(Value::object({{"token", token()}, {"image", webp}})),
       "请选择一个图片图层再替换图片"},
      {compact(Value::object(
           {{"token", token()}, {"id", 2}, {"image", webp.set("mime", "image/bmp")}})),
       "请选择 PNG、JPEG、WebP、GIF 或 SVG 图片"},
  };
  // The second row gives no id and relies on an empty selection, or it would act on layer 3.
  run("setSelection", R"({"ids":[]})");
  for (const Case& c : cases) {
    EXPECT_EQ(run("replaceImage", c.input)["refused"]["key"].as_string(), c.notice) << c.input;
    EXPECT_EQ(compact(root()), before);
  }
}

TEST_F(ImportsTest, ReplacingAnImageWhoseOldSizeIsZeroCentresTheAnchor) {
  // An asset stored without a usable size: the anchor cannot be scaled from it.
  open(project(
      "[" + imageLayer(1, "image_1", 30, 40) + "]",
      R"([{"id":"image_1","w":0,"h":100,"u":"","p":")" + std::string(kPng) + R"(","e":1}])"));
  run("replaceImage",
      Value::object({{"token", token()}, {"id", 1}, {"image", image(kWebp, 300, 200, "n.webp")}}));
  // Each axis is judged by itself: the old width is 0, so x becomes 300 / 2 = 150, while y is 40 ×
  // 200 / 100 = 80.
  const Value& a = root()["layers"][0]["ks"]["a"]["k"];
  EXPECT_EQ(compact(a), "[150,80,0]");  // x to the centre, y scaled by 2
  // The pure rule, per axis.
  Value layer = J(imageLayer(1, "image_1", 30, 40));
  // With both old sizes at zero the anchor goes to the centre, whatever it was before.
  EXPECT_EQ(compact(scaleImageAnchor(layer, 0, 0, 300, 200)["ks"]["a"]["k"]), "[150,100,0]");
  // A negative size is as unusable as zero, so x is centred. For y, 40 × 200 / 20 = 400.
  EXPECT_EQ(compact(scaleImageAnchor(layer, -1, 20, 300, 200)["ks"]["a"]["k"]), "[150,400,0]");
}

TEST_F(ImportsTest, PastedTextBecomesACentredTextLayer) {
  open(project("[" + shapeLayer(1, "Box") + "]"));
  const std::string before = compact(root());
  // Both \r\n and a lone \r must become \n, so the three parts end up on three lines with no empty
  // ones between.
  Value out = run("pasteText", R"({"text":"one\r\ntwo\rthree"})");
  EXPECT_EQ(out["layerId"].as_number(), 2);
  const Value& layer = root()["layers"][0];
  const Value& doc = layer["t"]["d"]["k"][0]["s"];
  EXPECT_EQ(doc["t"].as_string(), "one\ntwo\nthree");
  // In Lottie text a justification of 2 means centred.
  EXPECT_EQ(doc["j"].as_number(), 2);
  EXPECT_EQ(compact(layer["ks"]["p"]["k"]), "[256,256,0]");
  // The text layer refers to its font by name, so the paste must also add a matching entry to the
  // font list.
  ASSERT_EQ(root()["fonts"]["list"].size(), 1u);
  EXPECT_EQ(root()["fonts"]["list"][0]["fName"].as_string(), doc["f"].as_string());
  EXPECT_EQ(in.state.selectedIds, std::vector<LayerId>{2});
  EXPECT_EQ(noticeKey(), "已粘贴图层");
  run("undo");
  EXPECT_EQ(compact(root()), before);
  // White space alone is refused as invalid input, so no empty layer is created.
  EXPECT_EQ(run("pasteText", R"({"text":" \n\t "})", true)["code"].as_string(), "INVALID_INPUT");

  // The paste event goes the same way for plain text.
  Value pasted = run("clipboardPaste", R"({"plainText":"hello"})");
  EXPECT_EQ(pasted["pasted"].as_string(), "text");
  EXPECT_EQ(root()["layers"][0]["t"]["d"]["k"][0]["s"]["t"].as_string(), "hello");

  // SVG the page could not read: its failure is the notice, nothing changes.
  const std::string afterText = compact(root());
  // SVG takes precedence over plain text even when reading it failed, so the "x" is not pasted in
  // its place.
  Value refused = run("clipboardPaste", R"({"svg":{"error":"导入失败"},"plainText":"x"})");
  EXPECT_EQ(refused["pasted"].as_string(), "svg");
  EXPECT_EQ(noticeKey(), "导入失败");
  EXPECT_EQ(compact(root()), afterText);

  // A parsed tree goes on top as one undo step and becomes the selection.
  const char* tree =
      R"({"partial":false,"gradients":{},"clips":[],"width":10,"height":10,"root":{"k":"g","opacity":1,"flat":true,"children":[)"
      R"({"k":"s","m":[1,0,0,1,0,0],"opacity":1,"d":[["M",0,0],["L",10,0],["L",10,10],["Z"]],"clips":[],)"
      R"("fill":{"c":[1,0,0,1]},"fillOpacity":1,"evenOdd":false,"stroke":null,"strokeOpacity":1,"strokeWidth":1,)"
      R"("cap":"butt","join":"miter","miter":4,"dash":null,"dashOffset":0,"strokeFirst":false}]}})";
  // The name given beside the tree becomes the layer's name. The tree holds one flat group with
  // one path, which makes one layer.
  Value pastedSvg =
      run("clipboardPaste", std::string(R"({"svg":{"name":"art","tree":)") + tree + "}}");
  EXPECT_EQ(pastedSvg["pasted"].as_string(), "svg");
  ASSERT_EQ(pastedSvg["result"]["layerIds"].size(), 1u);
  EXPECT_EQ(root()["layers"][0]["nm"].as_string(), "art");
  EXPECT_EQ(noticeKey(), "已粘贴图层");
  run("undo", "{}");
  EXPECT_EQ(compact(root()), afterText);

  // A token taken before the document changed drops the import silently.
  Value token = run("importToken", "{}");
  // This paste changes the document after the token was taken.
  run("pasteText", R"({"text":"moved on"})");
  const std::string moved = compact(root());
  Value dropped = run(
      "pasteSvg", std::string(R"({"tree":)") + tree + R"(,"token":)" + json::write(token) + "}");
  // The answer is an empty list, not an error, and the document text stays the same.
  EXPECT_EQ(dropped["layerIds"].size(), 0u);
  EXPECT_EQ(compact(root()), moved);
}

TEST_F(ImportsTest, ClipboardEventDecisions) {
  open(project("[" + shapeLayer(1, "Box") + "]"));
  struct Case {
    const char* name;
    // Each setup changes a freshly reset instance, and the two choices are then read straight from
    // its state.
    std::function<void(Instance&)> setup;
    CopyChoice copy;
    PasteChoice pasteEmpty;  // a paste event carrying no SVG and no text
  };
  // Copied keys can be pasted only in the document and composition they came from, so both are
  // recorded. One default entry is enough to make the clipboard count as filled.
  auto copiedKeys = [&](Instance& i, CompositionPath path) {
    i.keyClipboard.documentId = i.activeProjectId;
    i.keyClipboard.compPath = std::move(path);
    i.keyClipboard.entries = {model::KeyClipboardEntry{}};
  };
  // A layer is copied only when it is the innermost thing selected. Keys take its place, and a
  // shape path or group inside it leaves nothing to copy. For pasting, keys from this composition
  // come first, then copied layers, which may come from another document.
  const std::vector<Case> cases = {
      {"nothing selected", [](Instance&) {}, CopyChoice::Nothing, PasteChoice::Nothing},
      {"a layer", [](Instance& i) { i.setSelection({1}); }, CopyChoice::Layer,
       PasteChoice::Nothing},
      {"keys win over the layer",
       [](Instance& i) {
         i.setSelection({1});
         i.state.selectedKeys = {KeyRef{1, "p", 0}};
       },
       CopyChoice::Keys, PasteChoice::Nothing},
      {"a shape path inside the layer",
       [](Instance& i) {
         i.setSelection({1});
         i.state.shapePath = J(R"({"layerId":1,"path":[0,0]})");
       },
       CopyChoice::Nothing, PasteChoice::Nothing},
      {"a shape group inside the layer",
       [](Instance& i) {
         i.setSelection({1});
         i.state.shapeGroup = J(R"({"layerId":1,"path":[0]})");
       },
       CopyChoice::Nothing, PasteChoice::Nothing},
      {"keys copied here", [&](Instance& i) { copiedKeys(i, {}); }, CopyChoice::Nothing,
       PasteChoice::Keys},
      {"keys copied in another composition, layers on the clipboard",
       [&](Instance& i) {
         // The path names comp_0 while the editor is at the root, so the keys do not fit here and
         // the layers are offered.
         copiedKeys(i, {"comp_0"});
         i.layerClipboard.layers = {J(shapeLayer(5, "Copied"))};
         i.layerClipboard.documentId = "other";
       },
       CopyChoice::Nothing, PasteChoice::Layers},
      {"while drawing",
       [](Instance& i) {
         // A layer is selected on purpose: copying would otherwise be possible, so Ignored can
         // only come from the drawing flag.
         i.setSelection({1});
         i.state.drawing = true;
       },
       CopyChoice::Ignored, PasteChoice::Ignored},
      {"while a modal is open",
       [](Instance& i) {
         i.setSelection({1});
         i.state.modalOpen = true;
       },
       CopyChoice::Ignored, PasteChoice::Ignored},
      {"while another surface drives the editor",
       [](Instance& i) {
         i.setSelection({1});
         i.state.takenOver = true;
       },
       CopyChoice::Ignored, PasteChoice::Ignored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(project("[" + shapeLayer(1, "Box") + "]"));
    // The state and both clipboards belong to the instance and would carry over from the previous
    // row.
    in.state = EditorState{};
    in.keyClipboard = {};
    in.layerClipboard = {};
    c.setup(in);
    EXPECT_EQ(clipboardCopyChoice(in), c.copy);
    EXPECT_EQ(clipboardPasteChoice(in, false, ""), c.pasteEmpty);
    EXPECT_EQ(clipboardPasteChoice(in, false, "  \r\n "), c.pasteEmpty);  // blank text is no text
    // The order of SVG before text holds only when the editor takes the paste at all, so the
    // ignored rows skip it.
    if (c.pasteEmpty != PasteChoice::Ignored) {
      // SVG comes first, then text, whatever the clipboards hold.
      EXPECT_EQ(clipboardPasteChoice(in, true, "text"), PasteChoice::Svg);
      EXPECT_EQ(clipboardPasteChoice(in, false, "text"), PasteChoice::Text);
    }
  }

  // A copy event with nothing to copy says so and writes no marker.
  open(project("[" + shapeLayer(1, "Box") + "]"));
  in.state = EditorState{};
  // Even as a cut, the event leaves the document unchanged when nothing is selected.
  Value none = run("clipboardCopy", R"({"cut":true})");
  EXPECT_EQ(none["copied"].as_string(), "none");
  EXPECT_FALSE(none["writeMarker"].as_bool());
  EXPECT_FALSE(none["changed"].as_bool());
}

}  // namespace
}  // namespace qm::core::testing
