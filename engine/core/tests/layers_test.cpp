// The layer actions of the store: delete, duplicate, the layer clipboard,
// switches, parenting, order and time ranges, each with its undo.
#include <set>

#include "engine/core/tests/store_test_support.h"
#include "engine/model/document.h"
#include "engine/model/mattes.h"

namespace qm::core::testing {
namespace {

// Adds members to a layer literal: with(shapeLayer(1, "A"), R"("parent":2)").
std::string with(std::string layer, std::string_view extra) {
  // Drops the closing brace, appends the members and closes the object again. The layer text must
  // therefore end in its brace, and extra must hold at least one member.
  layer.pop_back();
  return layer + "," + std::string(extra) + "}";
}

// A bare member without outer braces, to be placed between commas in a layer literal. Its position
// of 100, 100 is the base for the 112, 112 that copies are expected to have.
const char* kTransform =
    R"("ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[100,100,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}})";

std::string nullLayer(int id, std::string_view name) {
  return R"({"ddd":0,"ind":)" + std::to_string(id) + R"(,"ty":3,"nm":")" + std::string(name) +
         R"(","sr":1,)" + kTransform + R"(,"ao":0,"ip":0,"op":120,"st":0})";
}

// Type 0 is a precomposition layer and type 2 an image layer. Both name their asset through refId,
// so one helper covers the two.
std::string refLayer(int id, int ty, std::string_view refId) {
  return R"({"ddd":0,"ind":)" + std::to_string(id) + R"(,"ty":)" + std::to_string(ty) +
         R"(,"nm":"L)" + std::to_string(id) + R"(","refId":")" + std::string(refId) +
         R"(","sr":1,)" + kTransform + R"(,"ao":0,"w":100,"h":100,"ip":0,"op":120,"st":0})";
}

// The data sits in the asset itself, marked by e being 1. Two assets with the same id can thus
// differ in content, which the paste tests depend on.
std::string imageAsset(std::string_view id, std::string_view data) {
  return R"({"id":")" + std::string(id) + R"(","w":10,"h":10,"u":"","p":")" + std::string(data) +
         R"(","e":1})";
}

std::string precompAsset(std::string_view id, std::string_view layers) {
  return R"({"id":")" + std::string(id) + R"(","layers":)" + std::string(layers) + "}";
}

// Reads a command's id list, while the next helper reads the ids from the layers themselves, from
// top to bottom, to check the stacking order.
std::vector<LayerId> ids(const Value& list) {
  std::vector<LayerId> out;
  for (const Value& v : list.items()) out.push_back(static_cast<LayerId>(v.as_number()));
  return out;
}

std::vector<LayerId> order(const Value& layers) {
  std::vector<LayerId> out;
  for (const Value& l : layers.items()) out.push_back(static_cast<LayerId>(l["ind"].as_number()));
  return out;
}

// Shared ground for the layer tests. Most of them keep the document text from before a command and
// compare it after undo, so a leftover field or a changed order shows up as well as a wrong value.
class Layers : public StoreTest {
 protected:
  // The layer must exist in the open composition, since the pointer is not checked. Tests for
  // deleted layers call findLayer themselves. Read the reference before the next command changes
  // the document.
  const Value& layer(LayerId id) { return *in.findLayer(id); }

  // Two documents: "a" active, "b" beside it.
  void openTwo(const Value& a, const Value& b) {
    std::vector<Document> docs;
    for (auto [id, project] : {std::pair{"a", a}, std::pair{"b", b}}) {
      Document d;
      d.id = id;
      d.project = project;
      d.scaleLinks = Value::object();
      docs.push_back(std::move(d));
    }
    // Replaces the whole workspace, so each case of a loop starts with fresh documents and "a" in
    // front.
    in.replaceWorkspace(std::move(docs), Value::array(), "a");
  }

  // Every `refId` of the root and of its precompositions names an asset.
  void expectNoDanglingRefs() {
    std::set<std::string> assets;
    // All asset ids are collected before any layer is checked, because a precomposition may refer
    // to one that is listed elsewhere in the assets.
    for (const Value& a : root()["assets"].items()) assets.insert(std::string(a["id"].as_string()));
    auto check = [&](const Value& layers) {
      for (const Value& l : layers.items())
        if (l["refId"].is_string())
          EXPECT_TRUE(assets.count(std::string(l["refId"].as_string()))) << compact(l);
    };
    check(root()["layers"]);
    for (const Value& a : root()["assets"].items()) check(a["layers"]);
  }
};

TEST_F(Layers, DeleteTakesDescendantsAndMovesTheSelectionOn) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<LayerId> selected;
    std::vector<LayerId> deleted;
    std::vector<LayerId> selectionAfter;
    // Fills the placeholder of the notice: a layer's name, or a count when several of the given
    // layers exist. Deleting 1 also takes its child 2 but still reads "N", and the unknown id 99
    // is not counted.
    std::string noticeArg;
  };
  // 1 N (null), 2 A child of 1, 3 B, 4 C.
  const std::vector<Case> cases = {
      {"the layer below follows", R"({"ids":[3]})", {3}, {3}, {4}, "B"},
      {"the bottom layer hands over to the one above", R"({"ids":[4]})", {4}, {4}, {3}, "C"},
      {"a parent goes with its child", R"({"ids":[1]})", {2}, {1, 2}, {3}, "N"},
      {"an untouched selection stays", R"({"ids":[3,4]})", {1}, {3, 4}, {1}, "2 个图层"},
      {"missing ids are ignored", R"({"ids":[99,4]})", {4}, {4}, {3}, "C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Opened afresh for every case, so that the ids and the step count start from the same state.
    open(project("[" + nullLayer(1, "N") + "," + with(shapeLayer(2, "A"), R"("parent":1)") + "," +
                 shapeLayer(3, "B") + "," + shapeLayer(4, "C") + "]"));
    in.setSelection(c.selected);
    in.state.tool = "node";
    const std::string before = compact(root());
    Value out = run("deleteLayers", c.input);
    EXPECT_EQ(ids(out["ids"]), c.deleted);
    // A lost selection passes to the next remaining layer below, or to the one above when the
    // bottom layer went: deleting 3 selects 4, deleting 4 selects 3. A selection that was not
    // deleted stays.
    EXPECT_EQ(in.state.selectedIds, c.selectionAfter);
    for (LayerId id : c.deleted) EXPECT_EQ(in.findLayer(id), nullptr);
    EXPECT_EQ(noticeKey(), "已删除 {0}，可撤销");
    EXPECT_EQ(in.state.notice.args, std::vector<std::string>{c.noticeArg});
    // The node tool works on the selected layer, so it is kept only while the selection is
    // unchanged and otherwise gives way to the select tool.
    EXPECT_EQ(in.state.tool, c.selected == c.selectionAfter ? "node" : "select");
    EXPECT_EQ(undoSteps(), 1u);
    run("undo");
    EXPECT_EQ(compact(root()), before);
  }
}

TEST_F(Layers, DeleteClearsParentsAndMattesOfSurvivorsAndDeleteSelectedTakesShapeGroups) {
  // A survivor whose matte source is deleted loses the whole matte.
  open(project("[" + shapeLayer(1, "S") + "," + with(shapeLayer(2, "M"), R"("tt":1,"tp":1)") + "," +
               shapeLayer(3, "Other") + "]"));
  // Layer 2 names layer 1 as its source. Both matte fields must go, because a matte type left
  // alone would make the layer look for a source elsewhere.
  run("deleteLayer", R"({"id":1})");
  EXPECT_FALSE(layer(2).contains("tt"));
  EXPECT_FALSE(layer(2).contains("tp"));

  // A selected nested shape group is deleted instead of the layer.
  run("selectShapeGroup", R"({"layerId":3,"path":[0]})");
  Value out = run("deleteSelected");
  EXPECT_TRUE(out["shapeGroup"].as_bool());
  ASSERT_NE(in.findLayer(3), nullptr);
  // The rectangle group was the only shape, so the layer survives with an empty list. The notice
  // names the group, not the layer.
  EXPECT_EQ(layer(3)["shapes"].size(), 0u);
  EXPECT_EQ(in.state.notice.args, std::vector<std::string>{"Rectangle"});
  // Selecting the layer itself drops the group selection, so the same command now deletes the
  // whole layer.
  run("setSelection", R"({"ids":[3]})");
  EXPECT_EQ(ids(run("deleteSelected")["ids"]), std::vector<LayerId>{3});
  run("deleteLayer", R"({"id":3})", true);  // gone: an unknown id is an error
}

TEST_F(Layers, DuplicateRenumbersParentsAndMattes) {
  // 1 N (null) with children 2 (a source), 3 (matted by 2, implicitly), 5 (matted by 4,
  // outside the set) and 6 (matted by 42, which does not exist); 4 stands alone.
  Value p = project(
      "[" + nullLayer(1, "N") + "," + with(shapeLayer(2, "Src"), R"("parent":1,"td":1)") + "," +
      with(shapeLayer(3, "Matted"), R"("parent":1,"tt":1)") + "," + shapeLayer(4, "Outer") + "," +
      with(shapeLayer(5, "ByOuter"), R"("parent":1,"tt":2,"tp":4)") + "," +
      with(shapeLayer(6, "Dangling"), R"("parent":1,"tt":1,"tp":42)") + "]");
  open(p);
  // Scale links are looked up by layer id, so the copy needs a link of its own. This one is set to
  // check that further down.
  in.setScaleLink(1, true);
  const std::string before = compact(root());
  Value out = run("duplicateLayer", R"({"id":1})");
  // New ids start above the largest id referred to (42).
  const LayerId top = 43;
  // The largest existing id is 6, but counting on from there could one day hand out 42, and the
  // dangling reference of layer 6 would then find a source it was never meant to have.
  EXPECT_EQ(out["id"].as_number(), top);
  // The copies go in as one block right after layer 1 and before its children. The original
  // children keep their order, which matters because layer 3 finds its matte source by position.
  EXPECT_EQ(order(in.layers()), (std::vector<LayerId>{1, 43, 44, 45, 46, 47, 2, 3, 4, 5, 6}));
  EXPECT_EQ(layer(43)["nm"].as_string(), "N 副本");
  // The top copy is shifted by 12 on both axes, from 100 to 112, so that it does not hide exactly
  // over the original.
  EXPECT_EQ(compact(layer(43)["ks"]["p"]["k"]), "[112,112,0]");
  EXPECT_FALSE(layer(43).contains("parent"));
  for (LayerId child : {44, 45, 46, 47}) EXPECT_EQ(layer(child)["parent"].as_number(), top);
  EXPECT_EQ(layer(44)["td"].as_number(), 1);                           // a source among the copies
  // Layer 3 had no tp and used the layer above it. Its copy names its source outright and so no
  // longer depends on its place in the stack.
  EXPECT_EQ(layer(45)["tp"].as_number(), 44);                          // remapped to the copy
  EXPECT_EQ(layer(46)["tp"].as_number(), 4);                           // outside source kept
  EXPECT_FALSE(layer(47).contains("tt") || layer(47).contains("tp"));  // no source: no matte
  // The original matte still reads from the layer above it.
  EXPECT_EQ(model::matteSourceOf(in.view(), 3)->get("ind").as_number(), 2);
  // Only the top copy is selected, though five layers were made. The notice counts the four below
  // it.
  EXPECT_EQ(in.state.selectedIds, std::vector<LayerId>{top});
  EXPECT_TRUE(in.scaleLinked(top));
  EXPECT_EQ(noticeKey(), "已创建副本（含 {0} 个子图层）");
  EXPECT_EQ(in.state.notice.args, std::vector<std::string>{"4"});
  run("undo");
  EXPECT_EQ(compact(root()), before);
}

TEST_F(Layers, CopyAndPasteAcrossDocumentsCarriesTheAssetsTheLayersNeed) {
  struct Case {
    const char* name;
    std::string otherImage;      // document b's own image_1
    std::string pastedImageRef;  // what the pasted image layer refers to
    std::size_t images;          // image assets of b afterwards
  };
  const std::vector<Case> cases = {
      {"an identical image is reused", imageAsset("image_1", "data:image/png;base64,AAAA"),
       "image_1", 1},
      {"an image clash gets a fresh id", imageAsset("image_1", "data:image/png;base64,BBBB"),
       "image_2", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // a: 1 shows comp_0, which holds the image and comp_1; 2 shows the image.
    Value a = project("[" + refLayer(1, 0, "comp_0") + "," + refLayer(2, 2, "image_1") + "]",
                      "[" + imageAsset("image_1", "data:image/png;base64,AAAA") + "," +
                          precompAsset("comp_1", "[" + shapeLayer(1, "Inner") + "]") + "," +
                          precompAsset("comp_0", "[" + refLayer(1, 2, "image_1") + "," +
                                                     refLayer(2, 0, "comp_1") + "]") +
                          "]");
    // b: its own comp_0 (different) and image_1, used by its layer 1 and 2.
    Value b = project("[" + refLayer(1, 2, "image_1") + "," + refLayer(2, 0, "comp_0") + "]",
                      "[" + c.otherImage + "," + precompAsset("comp_0", "[]") + "]");
    // Both documents use the same ids for their assets, so a paste that compared ids alone would
    // attach the layers to the wrong content.
    openTwo(a, b);
    in.setScaleLink(1, true);
    // The unknown id 77 is skipped, and the two real layers are still copied.
    Value copied = run("copyLayersToClipboard", R"({"ids":[1,2,77]})");
    EXPECT_EQ(ids(copied["ids"]), (std::vector<LayerId>{1, 2}));
    EXPECT_EQ(noticeKey(), "已复制，⌘V 粘贴");
    ASSERT_TRUE(in.switchTo("b"));
    const std::string before = compact(root());

    // The clipboard came from "a", so with this flag a paste into "b" must do nothing at all: no
    // ids, the same text and no step. The next call without the flag does paste.
    EXPECT_TRUE(run("pasteLayer", R"({"sameDocumentOnly":true})")["ids"].empty());
    EXPECT_EQ(compact(root()), before);
    EXPECT_EQ(undoSteps(), 0u);

    Value pasted = run("pasteLayer");
    // Layers 1 and 2 of "b" hold the low ids, so the pasted ones become 3 and 4 and go on top in
    // their copied order.
    EXPECT_EQ(ids(pasted["ids"]), (std::vector<LayerId>{3, 4}));
    EXPECT_EQ(order(in.layers()), (std::vector<LayerId>{3, 4, 1, 2}));
    // Layer 1 needs comp_0, which in turn needs comp_1 and the image. Bringing only the asset that
    // the layer names would leave references open inside the pasted precomposition.
    expectNoDanglingRefs();
    // b's comp_0 is different: the pasted precomposition layer shows a renamed copy.
    const Value& precomp = *model::findAsset(root(), layer(3)["refId"].as_string());
    EXPECT_NE(layer(3)["refId"].as_string(), "comp_0");
    EXPECT_EQ(precomp["layers"].size(), 2u);
    EXPECT_EQ(layer(4)["refId"].as_string(), c.pastedImageRef);
    // A renamed image has to be renamed inside the pasted precomposition too. In the clash case
    // both this layer and layer 4 must read image_2.
    EXPECT_EQ(precomp["layers"][0]["refId"].as_string(), c.pastedImageRef);
    std::size_t images = 0;
    for (const Value& asset : root()["assets"].items()) images += model::isImageAsset(asset);
    // An identical image adds none, so the count stays at 1. In the clash case "b" keeps its own
    // image next to the pasted one, which makes 2.
    EXPECT_EQ(images, c.images);
    EXPECT_EQ(compact(layer(3)["ks"]["p"]["k"]), "[112,112,0]");
    EXPECT_EQ(in.state.selectedIds, (std::vector<LayerId>{3, 4}));
    EXPECT_TRUE(in.scaleLinked(3));
    EXPECT_EQ(noticeKey(), "已粘贴图层");
    // The layers and the assets they brought form one step, so a single undo takes both out.
    run("undo");
    EXPECT_EQ(compact(root()), before);

    // Back in a, the same assets are the ones already there.
    ASSERT_TRUE(in.switchTo("a"));
    // Pasting into the source document must reuse what is there: the asset count stays the same
    // and the new layer still shows comp_0.
    const std::size_t assets = root()["assets"].size();
    EXPECT_EQ(ids(run("pasteLayer", R"({"sameDocumentOnly":true})")["ids"]),
              (std::vector<LayerId>{3, 4}));
    EXPECT_EQ(root()["assets"].size(), assets);
    EXPECT_EQ(layer(3)["refId"].as_string(), "comp_0");
  }
}

TEST_F(Layers, PastedSoundLayersBringTheirAudioAsset) {
  auto audio = [](const char* id, const char* data) {
    return std::string(R"({"id":")") + id + R"(","u":"","p":")" + data + R"(","e":1})";
  };
  // The same layer text serves both documents, so only the audio data, AAAA or BBBB, tells whose
  // sound is meant.
  std::string sound =
      R"({"ddd":0,"ind":1,"ty":6,"nm":"Sound","refId":"audio_0","ip":0,"op":120,"st":0})";
  // b holds another audio_0 already: the pasted layer's asset is renamed, not confused with it.
  openTwo(project("[" + sound + "]", "[" + audio("audio_0", "data:audio/mp3;base64,AAAA") + "]"),
          project("[" + sound + "]", "[" + audio("audio_0", "data:audio/mp3;base64,BBBB") + "]"));
  run("copyLayersToClipboard", R"({"ids":[1]})");
  ASSERT_TRUE(in.switchTo("b"));
  Value pasted = run("pasteLayer");
  ASSERT_EQ(pasted["ids"].size(), 1u);
  const Value& copy = layer(static_cast<LayerId>(pasted["ids"][0].as_number()));
  EXPECT_EQ(copy["refId"].as_string(), "audio_1");
  // Checks the data behind the new id. The layer must play the sound it was copied with, not the
  // one that "b" already had as audio_0.
  EXPECT_EQ(model::findAsset(root(), "audio_1")->get("p").as_string(),
            "data:audio/mp3;base64,AAAA");
  expectNoDanglingRefs();
}

TEST_F(Layers, PasteKeepsMattesOnlyWhereTheirSourceIs) {
  // 1 source, 2 matted by it (implicitly), 3 matted by 1 explicitly.
  open(project("[" + with(shapeLayer(1, "S"), R"("td":1)") + "," +
               with(shapeLayer(2, "M"), R"("tt":1)") + "," +
               with(shapeLayer(3, "N"), R"("tt":1,"tp":1)") + "]"));
  // Source and matted layer are copied together, so the pasted matte must point to the pasted
  // source 4 and not back to layer 1.
  run("copyLayersToClipboard", R"({"ids":[1,2]})");
  run("pasteLayer");  // 4 and 5: the pair keeps its own matte
  EXPECT_EQ(layer(5)["tp"].as_number(), 4);
  EXPECT_EQ(layer(4)["td"].as_number(), 1);
  EXPECT_FALSE(layer(4).contains("tt"));

  run("copyLayersToClipboard", R"({"ids":[3]})");
  run("pasteLayer");  // 6: same composition, source still there
  EXPECT_EQ(layer(6)["tp"].as_number(), 1);
  run("deleteLayer", R"({"id":1})");
  // The clipboard still holds layer 3 with its reference to 1 from before the deletion. Whether
  // the source exists therefore has to be decided when pasting, not when copying.
  run("pasteLayer");  // 7: the source is gone, so is the whole matte
  EXPECT_FALSE(layer(7).contains("tt") || layer(7).contains("tp"));
}

TEST_F(Layers, PastingAPrecompositionIntoItselfPastesNothing) {
  struct Case {
    const char* name;
    CompositionPath path;
  };
  // The copied layer shows comp_0, which contains comp_1. Pasted into either of them, it would
  // make comp_0 contain itself, and drawing it would never end.
  const std::vector<Case> cases = {{"directly", {"comp_0"}}, {"through a nested one", {"comp_1"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(project("[" + refLayer(1, 0, "comp_0") + "," + refLayer(2, 0, "comp_1") + "]",
                 "[" + precompAsset("comp_0", "[" + refLayer(1, 0, "comp_1") + "]") + "," +
                     precompAsset("comp_1", "[" + shapeLayer(1, "Inner") + "]") + "]"));
    run("copyLayersToClipboard", R"({"ids":[1]})");
    // Ids in the path are the compositions entered from the root. From here on paste works inside
    // that composition, not in the root where the layer was copied.
    in.setCompPath(c.path);
    const std::string before = compact(root());
    EXPECT_TRUE(run("pasteLayer")["ids"].empty());
    EXPECT_EQ(compact(root()), before);
    EXPECT_EQ(undoSteps(), 0u);
  }
}

TEST_F(Layers, CopyAndCutAnswerTheClipboardMarker) {
  open(project("[" + nullLayer(1, "N") + "," + with(shapeLayer(2, "A"), R"("parent":1)") + "," +
               shapeLayer(3, "B") + "]"));
  Value copy = run("copyLayer", R"({"id":1})");
  EXPECT_EQ(copy["clipboardMarker"].as_string(), "application/x-quillmote");
  // Copying a null takes its child along without being asked to. The notice counts that child
  // alone, so its argument is 1.
  EXPECT_EQ(ids(copy["ids"]), (std::vector<LayerId>{1, 2}));
  EXPECT_EQ(noticeKey(), "已复制图层与 {0} 个子图层，⌘V 粘贴");
  EXPECT_EQ(in.state.notice.args, std::vector<std::string>{"1"});
  EXPECT_EQ(undoSteps(), 0u);

  // A cut is a copy and a deletion in one call, and the answer lists the deleted ids.
  Value cut = run("cutLayer", R"({"id":3})");
  EXPECT_EQ(cut["clipboardMarker"].as_string(), "application/x-quillmote");
  EXPECT_EQ(ids(cut["deleted"]), std::vector<LayerId>{3});
  EXPECT_EQ(in.findLayer(3), nullptr);
  // With layer 3 gone the highest id left is 2, so the pasted layer gets 3 again.
  EXPECT_EQ(ids(run("pasteLayer")["ids"]), std::vector<LayerId>{3});
}

TEST_F(Layers, MoveLayerToPlacesTheBlockAndRefusesImpossibleMoves) {
  struct Case {
    std::string input;
    bool ok;
    std::vector<LayerId> order;
    // Left empty when the moved layer should end at the top level, and not looked at for refused
    // moves.
    std::optional<LayerId> parentOfMoved;
  };
  // 1 N (null) with child 2, 3, 4 M (null), 5 locked.
  const std::vector<Case> cases = {
      {R"({"id":3,"target":2,"placement":"into"})", false, {1, 2, 3, 4, 5}, {}},
      {R"({"id":1,"target":2,"placement":"into"})", false, {1, 2, 3, 4, 5}, {}},
      {R"({"id":1,"target":1,"placement":"after"})", false, {1, 2, 3, 4, 5}, {}},
      {R"({"id":5,"target":1,"placement":"before"})", false, {1, 2, 3, 4, 5}, {}},
      {R"({"id":3,"target":1,"placement":"into"})", true, {1, 2, 3, 4, 5}, 1},
      {R"({"id":1,"target":4,"placement":"into"})", true, {3, 4, 1, 2, 5}, 4},
      {R"({"id":1,"target":4,"placement":"after"})", true, {3, 4, 1, 2, 5}, {}},
      {R"({"id":3,"target":2,"placement":"before"})", true, {1, 3, 2, 4, 5}, 1},
  };
  // Into is accepted for the nulls 1 and 4 and refused for the shape layer 2. A null moves with
  // its child, so 1 and 2 end up together below 4. Before and after take on the target's parent: 3
  // placed before 2 becomes a child of 1, and 1 placed after 4 has none.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    open(project("[" + nullLayer(1, "N") + "," + with(shapeLayer(2, "A"), R"("parent":1)") + "," +
                 shapeLayer(3, "B") + "," + nullLayer(4, "M") + "," +
                 with(shapeLayer(5, "L"), R"("locked":true)") + "]"));
    const std::string before = compact(root());
    Value out = run("moveLayerTo", c.input);
    EXPECT_EQ(out["ok"].as_bool(), c.ok);
    EXPECT_EQ(order(in.layers()), c.order);
    // A refused move leaves no step, so the undo below has nothing to take back and the text must
    // match all the same.
    EXPECT_EQ(undoSteps(), c.ok ? 1u : 0u);
    if (c.ok) {
      LayerId moved = static_cast<LayerId>(J(c.input)["id"].as_number());
      EXPECT_EQ(model::parentOf(layer(moved)), c.parentOfMoved);
    }
    run("undo");
    EXPECT_EQ(compact(root()), before);
  }
  // An unknown target is an error, unlike the impossible moves above, which answer ok false.
  run("moveLayerTo", R"({"id":3,"target":99,"placement":"before"})", true);
}

TEST_F(Layers, MoveLayerSwapsSiblingBlocksAndMergesRepeats) {
  open(project("[" + nullLayer(1, "N") + "," + with(shapeLayer(2, "A"), R"("parent":1)") + "," +
               shapeLayer(3, "B") + "," + shapeLayer(4, "C") + "]"));
  const std::string before = compact(root());
  EXPECT_FALSE(run("moveLayer", R"({"id":1,"step":-1})")["ok"].as_bool());  // already on top
  // A step passes a whole sibling block, not one row. The null and its child move past 3, giving
  // 3, 1, 2, 4, and then past 4.
  EXPECT_TRUE(run("moveLayer", R"({"id":1,"step":1})")["ok"].as_bool());
  EXPECT_EQ(order(in.layers()), (std::vector<LayerId>{3, 1, 2, 4}));
  clockMs += 500;
  EXPECT_TRUE(run("moveLayer", R"({"id":1,"step":1})")["ok"].as_bool());
  EXPECT_EQ(order(in.layers()), (std::vector<LayerId>{3, 4, 1, 2}));
  EXPECT_EQ(undoSteps(), 1u);  // one key, "move:1", under a second apart
  // The two moves share a step, so one undo goes back across both.
  run("undo");
  EXPECT_EQ(compact(root()), before);
  // A child moves among its own siblings only (it has none).
  EXPECT_FALSE(run("moveLayer", R"({"id":2,"step":1})")["ok"].as_bool());
}

TEST_F(Layers, HidingANullCarriesItsChildrenAndRemembersTheirOwnState) {
  open(project("[" + nullLayer(1, "N") + "," + with(shapeLayer(2, "A"), R"("parent":1)") + "," +
               with(shapeLayer(3, "B"), R"("parent":1,"hd":true)") + "]"));
  const std::string before = compact(root());
  // Layer 3 was hidden on its own before this. The notice still counts it among the two children,
  // but its earlier state must be remembered for the way back.
  run("toggleLayerVisibility", R"({"id":1})");
  for (LayerId id : {1, 2, 3}) EXPECT_TRUE(layer(id)["hd"].as_bool()) << id;
  EXPECT_EQ(noticeKey(), "已隐藏 {0} 及 {1} 个子图层");
  EXPECT_EQ(in.state.notice.args, (std::vector<std::string>{"N", "2"}));
  run("toggleLayerVisibility", R"({"id":1})");
  EXPECT_FALSE(layer(1)["hd"].as_bool());
  EXPECT_FALSE(layer(2)["hd"].as_bool());
  EXPECT_TRUE(layer(3)["hd"].as_bool());  // hidden before the null was
  EXPECT_EQ(noticeKey(), "已显示 {0}");
  EXPECT_EQ(undoSteps(), 1u);  // "vis:1" merged the two toggles
  run("undo");
  EXPECT_EQ(compact(root()), before);

  // A child the user shows while the null is hidden stays shown.
  clockMs += 1000;
  run("toggleLayerVisibility", R"({"id":1})");
  run("setLayerSwitches", R"({"id":3,"visible":true})");
  run("toggleLayerVisibility", R"({"id":1})");
  // Compare the first round, where layer 3 went back to hidden. Showing it by hand in between
  // replaces the remembered state.
  EXPECT_FALSE(layer(3)["hd"].as_bool());
  EXPECT_FALSE(layer(2)["hd"].as_bool());
  // Three undos for three actions: hiding the null, showing layer 3 and showing the null again.
  run("undo");
  run("undo");
  run("undo");
  EXPECT_EQ(compact(root()), before);

  // Without a merge key and without recording.
  Value out = run("setLayerSwitches", R"({"id":2,"visible":false,"record":false})");
  EXPECT_TRUE(out["ok"].as_bool());
  EXPECT_TRUE(layer(2)["hd"].as_bool());
  EXPECT_EQ(undoSteps(), 0u);
  EXPECT_EQ(noticeKey(), "已隐藏 {0}");
  // The layer is already hidden, so the call has nothing to do and answers ok false.
  EXPECT_FALSE(run("setLayerSwitches", R"({"id":2,"visible":false})")["ok"].as_bool());
}

TEST_F(Layers, AMatteSourceCannotBeHidden) {
  struct Case {
    const char* name;
    std::string layers;
    LayerId hide;
  };
  const std::vector<Case> cases = {
      {"the source itself",
       "[" + with(shapeLayer(1, "S"), R"("td":1)") + "," + with(shapeLayer(2, "M"), R"("tt":1)") +
           "]",
       1},
      {"a source under a null",
       "[" + nullLayer(1, "N") + "," + with(shapeLayer(2, "S"), R"("parent":1,"td":1)") + "," +
           with(shapeLayer(3, "M"), R"("tt":1)") + "]",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In the second case the layer to hide is a null that is no source itself. Hiding it would
    // also hide its child 2, which layer 3 uses as its matte, so the whole toggle is refused.
    open(project(c.layers));
    const std::string before = compact(root());
    Value out = run("toggleLayerVisibility", R"({"id":)" + std::to_string(c.hide) + "}");
    EXPECT_EQ(out["refused"]["key"].as_string(), "该图层正在作为轨道遮罩来源，请先移除引用");
    EXPECT_FALSE(out["changed"].as_bool());
    EXPECT_EQ(compact(root()), before);
  }
}

TEST_F(Layers, LockingDropsTheLayersKeysAndUnlockingRemovesTheField) {
  open(project("[" + shapeLayer(1, "A") + "," + shapeLayer(2, "B") + "]"));
  in.setSelection({1});
  // One selected key on each layer, so the test can tell dropping the locked layer's keys from
  // clearing the selection.
  in.state.selectedKeys = {{1, "ks.p", 0.0}, {2, "ks.p", 0.0}};
  in.state.pathMode = true;
  const std::string before = compact(root());
  run("toggleLayerLock", R"({"id":1})");
  EXPECT_TRUE(layer(1)["locked"].as_bool());
  ASSERT_EQ(in.state.selectedKeys.size(), 1u);
  EXPECT_EQ(in.state.selectedKeys[0].layerId, 2);
  EXPECT_FALSE(in.state.pathMode);
  run("toggleLayerLock", R"({"id":1})");
  // The field is removed and not set to false, so the document text is exactly the one from before
  // locking. The two toggles still count as two steps.
  EXPECT_FALSE(layer(1).contains("locked"));
  EXPECT_EQ(compact(root()), before);
  EXPECT_EQ(undoSteps(), 2u);
  run("undo");
  run("undo");
  EXPECT_EQ(compact(root()), before);

  // Locking a layer being dragged puts the drag's edits back first.
  run("beginInteraction", R"({"kind":"drag"})");
  // Moves the layer to 0, 0 inside a drag that is never finished. The lock must end the drag and
  // bring back 256, 256, so that a half-done edit is not frozen into the locked layer.
  run("changeLayer", R"({"id":1,"edits":[{"path":["ks","p","k"],"value":[0,0,0]}]})");
  run("toggleLayerLock", R"({"id":1})");
  EXPECT_FALSE(in.hasPendingInteraction());
  EXPECT_EQ(compact(layer(1)["ks"]["p"]["k"]), "[256,256,0]");
  EXPECT_TRUE(layer(1)["locked"].as_bool());
}

TEST_F(Layers, SetLayerParentRefusesCycles) {
  open(project("[" + nullLayer(1, "N") + "," + with(nullLayer(2, "C"), R"("parent":1)") + "," +
               shapeLayer(3, "B") + "]"));
  const std::string before = compact(root());
  // Layer 2 is already a child of 1, so making it the parent of 1 would close a loop in which
  // neither has a top.
  Value cycle = run("setLayerParent", R"({"id":1,"parent":2})");
  EXPECT_FALSE(cycle["ok"].as_bool());
  EXPECT_EQ(cycle["refused"]["key"].as_string(), "不能把图层设为自己的子级");
  EXPECT_FALSE(run("setLayerParent", R"({"id":2,"parent":1})")["ok"].as_bool());  // unchanged
  EXPECT_TRUE(run("setLayerParent", R"({"id":3,"parent":2})")["ok"].as_bool());
  EXPECT_EQ(layer(3)["parent"].as_number(), 2);
  // Leaving the parent out of the input removes it from the layer.
  EXPECT_TRUE(run("setLayerParent", R"({"id":2})")["ok"].as_bool());
  EXPECT_FALSE(layer(2).contains("parent"));
  run("setLayerParent", R"({"id":3,"parent":9})", true);
  // Two undos are enough, because the refused cycle and the unchanged parent recorded nothing.
  run("undo");
  run("undo");
  EXPECT_EQ(compact(root()), before);
}

TEST_F(Layers, TimeRangesMoveOrTrimAndRefuseBadRanges) {
  auto doc = [] {
    std::string a = shapeLayer(1, "A");
    // Position keys at 10 and 20.
    std::string keyed =
        R"("p":{"a":1,"k":[{"t":10,"s":[0,0,0],"e":[10,0,0],"i":{"x":[1],"y":[1]},"o":{"x":[0],"y":[0]}},{"t":20,"s":[10,0,0]}]})";
    // Swaps the static position for a keyed one by searching for its exact text. If shapeLayer
    // ever writes the position differently, nothing is found and replace throws.
    std::size_t at = a.find(R"("p":{"a":0,"k":[256,256,0]})");
    a.replace(at, std::string(R"("p":{"a":0,"k":[256,256,0]})").size(), keyed);
    return project("[" + a + "," + with(shapeLayer(2, "L"), R"("locked":true)") + "]");
  };
  struct Case {
    std::string input;
    std::vector<LayerId> changed;
    double ip, op, firstKey;
  };
  const std::vector<Case> cases = {
      {R"({"id":1,"ip":5,"op":65,"move":true})", {1}, 5, 65, 15},
      {R"({"id":1,"ip":5,"op":50})", {1}, 5, 50, 10},
      {R"({"id":1,"ip":0,"op":120,"move":true})", {}, 0, 120, 10},
      {R"({"id":2,"ip":5,"op":50})", {}, 0, 120, 10},
  };
  // With move, the content shifts by the change of the start: from 0 to 5, so the key at 10 goes
  // to 15. Without it the range is trimmed and the key stays at 10. An unchanged range and the
  // locked layer 2 alter nothing, so layer 1 keeps 0, 120 and 10.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    open(doc());
    in.state.selectedKeys = {{1, "ks.p", 10.0}};
    const std::string before = compact(root());
    Value out = run("setLayerTimeRange", c.input);
    EXPECT_EQ(ids(out["ids"]), c.changed);
    EXPECT_EQ(layer(1)["ip"].as_number(), c.ip);
    EXPECT_EQ(layer(1)["op"].as_number(), c.op);
    EXPECT_EQ(layer(1)["ks"]["p"]["k"][0]["t"].as_number(), c.firstKey);
    // The selected key is known by its time, so the selection has to shift together with the key
    // or it would point at nothing.
    EXPECT_EQ(*in.state.selectedKeys.at(0).time, c.firstKey);
    EXPECT_EQ(undoSteps(), c.changed.empty() ? 0u : 1u);
    run("undo");
    EXPECT_EQ(compact(root()), before);
  }

  open(doc());
  const std::string before = compact(root());
  // Covers an empty range, a reversed one, a number too large for a double and an unknown layer.
  // All are errors, unlike the locked layer, which is passed over.
  for (const char* bad : {R"({"id":1,"ip":50,"op":50})", R"({"id":1,"ip":60,"op":10})",
                          R"({"id":1,"ip":1e999,"op":10})", R"({"id":9,"ip":0,"op":10})"})
    run("setLayerTimeRange", bad, true);
  // The first range is valid, but the second ends before it starts. The call is rejected as a
  // whole, and the answer names the bad entry by its index, counted from 0.
  Value rejected = run("setLayerTimeRanges",
                       R"({"ranges":[{"id":1,"ip":0,"op":30},{"id":1,"ip":40,"op":30}]})", true);
  EXPECT_EQ(rejected["field"].as_string(), "input.ranges[1].ip");
  EXPECT_EQ(compact(root()), before);

  // Several layers, one undo step.
  Value both = run("setLayerTimeRanges",
                   R"({"ranges":[{"id":1,"ip":2,"op":30,"move":true},{"id":2,"ip":2,"op":30}]})");
  // Layer 2 is locked and left out of the answer, yet the rest of the call still goes through.
  EXPECT_EQ(ids(both["ids"]), std::vector<LayerId>{1});
  EXPECT_EQ(undoSteps(), 1u);
}

// The clock stands still between the two renames and they share a merge key, as when a name is
// being typed. One undo therefore returns from Bo straight to A.
TEST_F(Layers, RenameIsOneMergeableStep) {
  open(project("[" + shapeLayer(1, "A") + "]"));
  const std::string before = compact(root());
  run("renameLayer", R"({"id":1,"name":"B","mergeKey":"text:1:nm"})");
  run("renameLayer", R"({"id":1,"name":"Bo","mergeKey":"text:1:nm"})");
  EXPECT_EQ(layer(1)["nm"].as_string(), "Bo");
  EXPECT_EQ(undoSteps(), 1u);
  // The name is already Bo, so nothing changes and the undo below still takes back the typed name.
  EXPECT_FALSE(run("renameLayer", R"({"id":1,"name":"Bo"})")["changed"].as_bool());
  run("undo");
  EXPECT_EQ(compact(root()), before);
}

}  // namespace
}  // namespace qm::core::testing
