// The canvas operations exposed as commands: resizing and rotating a
// multi-selection, the bend tool's node click, the mask being drawn, boxes as
// paths and the crop rectangle.
#include "engine/core/tests/store_test_support.h"

namespace qm::core::testing {
namespace {

class CanvasHandles : public StoreTest {
 protected:
  // Two 100 x 100 rectangles at (100, 100) and (300, 100); the second is a
  // child of `parentRotation` degrees' parent (id 3) when that is given.
  void openPair(std::optional<double> parentRotation = std::nullopt, double ownRotation = 0) {
    Value a = J(shapeLayer(1, "A", 100, 100));
    Value b = J(shapeLayer(2, "B", 300, 100));
    b = b.set_in({"ks", "r", "k"}, Value(ownRotation));
    std::string layers = compact(a) + ",";
    if (parentRotation) {
      Value parent = J(shapeLayer(3, "P", 0, 0))
                         .set("ty", 3)
                         .erase("shapes")
                         .set_in({"ks", "r", "k"}, Value(*parentRotation));
      // A child's position is in its parent's space: zero puts it on the parent's origin, so the
      // parent's angle turns the child without moving it.
      b = b.set("parent", 3).set_in({"ks", "p", "k"}, Value::array({0, 0, 0}));
      layers += compact(b) + "," + compact(parent);
    } else {
      layers += compact(b);
    }
    open(project("[" + layers + "]"));
    // The parent stays out of the selection, so its rotation reaches the resize only through its
    // child.
    run("setSelection", R"({"ids":[1,2]})");
  }
  // Reads a transform property's `k` as a list, so a scalar such as rotation and a vector such as
  // position are checked alike. The layer must be in the current composition, as the lookup is
  // dereferenced unchecked.
  std::vector<double> at(LayerId id, const char* key) {
    const Value* l = in.findLayer(id);
    std::vector<double> out;
    const Value& k = (*l)["ks"][key]["k"];
    if (k.is_number()) return {k.as_number()};
    for (const Value& v : k.items()) out.push_back(v.as_number());
    return out;
  }
};

TEST_F(CanvasHandles, ResizeScalesEveryLayerAboutThePivotInOneMergedStep) {
  openPair();
  // Combined box 50..350: dragging the east edge 300 to the right doubles it.
  run("resizeSelection", R"({"handle":"e","drag":{"x":150,"y":0},"mergeKey":"drag"})");
  // The second drag measures from the box the first one left: 50..500, 450 wide, so another 150
  // scales it by 4/3. Together 1.5 * 4/3 = 2, which takes A's x scale to 200.
  run("resizeSelection", R"({"handle":"e","drag":{"x":150,"y":0},"mergeKey":"drag"})");
  EXPECT_NEAR(at(1, "s")[0], 100 * 1.5 * (1 + 150.0 / 450), 1e-9);
  EXPECT_NEAR(at(1, "s")[1], 100, 1e-9);
  EXPECT_EQ(at(1, "s").size(), 3u);
  // B starts 250 right of the pivot at x = 50; the first drag makes that 375 and the second 500,
  // so B ends at 550.
  EXPECT_NEAR(at(2, "p")[0], 50 + (50 + 250 * 1.5 - 50) * (1 + 150.0 / 450), 1e-9);
  // The shared merge key folds both drags into one undo step.
  EXPECT_EQ(undoSteps(), 1u);
}

TEST_F(CanvasHandles, NonUniformResizeCountsTheParentsRotation) {
  struct Case {
    double parent, own;
    bool refused;
  };
  // What counts is the sum of the parent's and the layer's own angle: 45 + 0 lies oblique to the
  // drag and is refused, 45 - 45 = 0 lines up again, and 90 only swaps the axes.
  for (const Case& c : {Case{45, 0, true}, Case{45, -45, false}, Case{90, 0, false}}) {
    openPair(c.parent, c.own);
    std::string before = compact(root());
    Value answer = run("resizeSelection", R"({"handle":"e","drag":{"x":100,"y":0}})");
    EXPECT_EQ(answer.contains("refused"), c.refused) << c.parent << " " << c.own;
    // A refusal must leave the document text exactly as it was, and an accepted resize must change
    // it.
    EXPECT_EQ(compact(root()) == before, c.refused) << c.parent << " " << c.own;
    if (c.refused) {
      EXPECT_EQ(noticeKey(), "旋转图层或组暂不支持多选非等比缩放，请按住 Shift 等比缩放");
    } else if (c.parent == 90) {
      // A quarter turn on the canvas: the child's own y axis runs along the drag.
      EXPECT_NEAR(at(2, "s")[0], 100, 1e-9);
      EXPECT_GT(at(2, "s")[1], 100);
    }
  }
  // The 45 degree pair refused above is accepted here, since equal scaling on both axes does not
  // depend on the angle.
  openPair(45, 0);
  Value uniform = run("resizeSelection", R"({"handle":"e","drag":{"x":100,"y":0},"uniform":true})");
  EXPECT_FALSE(uniform.contains("refused"));
}

TEST_F(CanvasHandles, RotateTurnsPositionsAboutTheCentreAndAddsTheAngle) {
  openPair();
  run("rotateSelection",
      R"({"centre":{"x":200,"y":100},"start":{"x":300,"y":100},"current":{"x":200,"y":200}})");
  // From the centre, the pointer goes from (100, 0) to (0, 100), a turn of +90 with y pointing
  // down. A's offset (-100, 0) becomes (0, -100), placing it at (200, 0); B's (100, 0) becomes (0,
  // 100), placing it at (200, 200).
  EXPECT_NEAR(at(1, "r")[0], 90, 1e-9);
  EXPECT_NEAR(at(1, "p")[0], 200, 1e-9);
  EXPECT_NEAR(at(1, "p")[1], 0, 1e-9);
  EXPECT_NEAR(at(2, "p")[1], 200, 1e-9);
  EXPECT_EQ(undoSteps(), 1u);
}

TEST_F(CanvasHandles, VertexClickTogglesBetweenCornerAndSmooth) {
  Value layer = J(shapeLayer(1, "A"));
  Value path = J(R"({"ty":"sh","ks":{"a":0,"k":{"i":[[0,0],[0,0],[0,0]],"o":[[0,0],[0,0],[0,0]],)"
                 R"("v":[[0,0],[30,0],[90,0]],"c":false}}})");
  layer = layer.set_in({"shapes", 0, "it", 0}, path);
  open(project("[" + compact(layer) + "]"));
  run("setSelection", R"({"ids":[1]})");
  // Reads the middle vertex's in and out handles from the current root on each call, so it shows
  // the result of the latest toggle.
  auto handles = [&] {
    return compact(*root().get_in({"layers", 0, "shapes", 0, "it", 0, "ks", "k", "i", 1})) + " " +
           compact(*root().get_in({"layers", 0, "shapes", 0, "it", 0, "ks", "k", "o", 1}));
  };
  run("toggleVertexSmooth", R"({"index":1})");
  // Each handle reaches a third of the way to its neighbour: 30 units back gives -10, 60 units
  // ahead gives 20.
  EXPECT_EQ(handles(), "[-10,0] [20,0]");
  run("toggleVertexSmooth", R"({"index":1})");
  EXPECT_EQ(handles(), "[0,0] [0,0]");
  // The path has vertices 0 to 2, so index 3 is just past the end.
  run("toggleVertexSmooth", R"({"index":3})", true);
}

TEST_F(CanvasHandles, MaskDragPathPreviewsWhatFinishMaskAdds) {
  open(project("[" + shapeLayer(1, "A", 256, 256) + "]"));
  run("setSelection", R"({"ids":[1]})");
  // Without a mask begun there is no preview, even with a layer selected and a valid drag.
  EXPECT_TRUE(run("maskDragPath", R"({"start":{"x":0,"y":0},"end":{"x":10,"y":10}})").is_null());
  run("beginMask", R"({"shape":"rectangle"})");
  // The preview is taken before finishing, while the mask is still being drawn; both calls get the
  // same drag so their paths can be compared.
  Value preview = run("maskDragPath", R"({"start":{"x":206,"y":206},"end":{"x":256,"y":236}})");
  run("finishMask", R"({"start":{"x":206,"y":206},"end":{"x":256,"y":236}})");
  // Mask points are relative to the layer at (256, 256): the press at (206, 206) becomes (-50,
  // -50) and the release at (256, 236) becomes (0, -20).
  EXPECT_EQ(compact(preview["v"]), "[[-50,-50],[0,-50],[0,-20],[-50,-20]]");
  EXPECT_EQ(compact(preview["v"]),
            compact(*root().get_in({"layers", 0, "masksProperties", 0, "pt", "k", "v"})));
}

TEST_F(CanvasHandles, BoxesBecomePathsAndCropRectanglesStayInside) {
  open(project("[]"));
  Value ellipse =
      run("boxToPath", R"({"type":"ellipse","center":{"x":0,"y":0},"size":{"x":100,"y":50}})");
  // One vertex at each extreme, half the size from the centre, in the order top, right, bottom,
  // left.
  EXPECT_EQ(compact(ellipse["v"]), "[[0,-25],[50,0],[0,25],[-50,0]]");
  Value rounded = run(
      "boxToPath", R"({"type":"rect","center":{"x":0,"y":0},"size":{"x":100,"y":50},"radius":10})");
  // Rounding replaces each of the four corners with two vertices, one at either end of its arc.
  EXPECT_EQ(rounded["v"].size(), 8u);
  // A box with no width has no path, even though its height is 50.
  EXPECT_TRUE(run("boxToPath", R"({"type":"rect","center":{"x":0,"y":0},"size":{"x":0,"y":50}})")
                  .is_null());

  Value moved =
      run("moveCropRect", R"({"rect":{"x":0.5,"y":0.1,"w":0.4,"h":0.4},"dx":0.3,"dy":-0.5})");
  // Moving keeps the size and clamps the position: x = 0.5 + 0.3 = 0.8 stops at 1 - 0.4 = 0.6, and
  // y = 0.1 - 0.5 stops at 0.
  EXPECT_EQ(compact(moved), R"({"x":0.6,"y":0,"w":0.4,"h":0.4})");
  Value resized =
      run("resizeCropRect",
          R"({"rect":{"x":0.2,"y":0.2,"w":0.5,"h":0.5},"handle":"nw","dx":0.6,"dy":-0.1})");
  // The opposite corner stays at (0.7, 0.7). The left edge would pass it at 0.2 + 0.6 = 0.8, so
  // the width stops at 0.02; the top moves freely to 0.1, leaving a height of 0.6.
  EXPECT_NEAR(resized["w"].as_number(), 0.02, 1e-12);
  EXPECT_NEAR(resized["y"].as_number(), 0.1, 1e-12);
  EXPECT_NEAR(resized["h"].as_number(), 0.6, 1e-12);
}

}  // namespace
}  // namespace qm::core::testing
