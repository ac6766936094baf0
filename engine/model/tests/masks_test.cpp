/*
 * Exercises adding and removing layer masks and the image crop built on them. A crop is stored
 * twice, as a field of fractions and as a named mask in pixels, and both must describe the same
 * rectangle because the bounds can be read from either. Operations return a changed layer, and
 * mask calls that do not apply return nothing.
 */
#include "engine/model/masks.h"

#include "engine/model/tests/model_test_support.h"

namespace qm::model {
namespace {

using testing::compact;
using testing::J;

// Mask names are translated, so the expected Mask 2 needs the English table.
class Masks : public testing::EnglishCatalogue {};

TEST_F(Masks, AddNamesByCountAndRemovingTheLastDropsTheFields) {
  Value path = rectanglePath(0, 0, 10, 10);
  auto one = addMask(J(R"({"ind":1,"ty":4})"), path);
  ASSERT_TRUE(one);
  auto two = addMask(*one, path, "s");
  ASSERT_TRUE(two);
  EXPECT_TRUE((*two)["hasMask"].as_bool());
  EXPECT_EQ((*two)["masksProperties"][1]["nm"].as_string(), "Mask 2");
  EXPECT_EQ((*two)["masksProperties"][1]["mode"].as_string(), "s");
  EXPECT_EQ(compact((*one)["masksProperties"][0]["o"]), R"({"a":0,"k":100})");
  // Index 0 is removed twice because the second mask moves up after the first removal.
  Value removed = *removeMask(*removeMask(*two, 0), 0);
  EXPECT_FALSE(removed.contains("masksProperties"));
  EXPECT_FALSE(removed.contains("hasMask"));
  EXPECT_FALSE(addMask(J(R"({"ind":1,"ty":3})"), path));  // nulls take no masks
  EXPECT_FALSE(addMask(J(R"({"ind":1,"ty":4})"), path, "q"));
  EXPECT_FALSE(removeMask(*one, 3));
}

// The origin is clamped first and the size then fits into what is left: x 0.5 leaves a width of
// 0.5. The smallest side is 0.02, so y 2 ends at 1 - 0.02 = 0.98.
TEST(Crop, ClampsToTheImage) {
  struct Case {
    CropRect in, out;
  } cases[] = {
      {{0.5, 0.5, 0.8, 0.8}, {0.5, 0.5, 0.5, 0.5}},
      {{-1, 2, 0, 0.001}, {0, 0.98, 0.02, 0.02}},
      {{0.1, 0.1, 0.2, 0.3}, {0.1, 0.1, 0.2, 0.3}},
  };
  for (const Case& c : cases) {
    CropRect r = clampCrop(c.in);
    EXPECT_NEAR(r.x, c.out.x, 1e-12);
    EXPECT_NEAR(r.y, c.out.y, 1e-12);
    EXPECT_NEAR(r.w, c.out.w, 1e-12);
    EXPECT_NEAR(r.h, c.out.h, 1e-12);
  }
}

TEST(Crop, StoredAsMaskAndFieldAndRemovedByAFullRectangle) {
  Value layer = J(
      R"({"ind":1,"ty":2,"masksProperties":[{"nm":"other","pt":{"a":0,"k":{}}}],"hasMask":true})");
  // On a 200 by 100 image, x runs from 50 to 150 and y from 50 to 75.
  Value cropped = applyCrop(layer, {0.25, 0.5, 0.5, 0.25}, 200, 100);
  ASSERT_EQ(cropped["masksProperties"].size(), 2u);
  const Value& mask = cropped["masksProperties"][1];
  EXPECT_EQ(mask["nm"].as_string(), kCropMaskName);
  EXPECT_EQ(compact(mask["pt"]["k"]["v"]), "[[50,50],[150,50],[150,75],[50,75]]");
  EXPECT_EQ(compact(cropped["crop"]), R"({"x":0.25,"y":0.5,"w":0.5,"h":0.25})");
  // Re-cropping replaces the same mask.
  Value again = applyCrop(cropped, {0, 0, 0.5, 0.5}, 200, 100);
  EXPECT_EQ(again["masksProperties"].size(), 2u);
  // Bounds come from the field, or from the mask when the field is lost.
  auto bounds = cropBounds(cropped.erase("crop"), 200, 100);
  ASSERT_TRUE(bounds);
  EXPECT_DOUBLE_EQ(bounds->x, 0.25);
  EXPECT_DOUBLE_EQ(bounds->h, 0.25);
  // A rectangle this close to the whole image counts as no crop. The field and the crop mask go,
  // and the unrelated mask stays.
  Value full = applyCrop(cropped, {0.0005, 0, 1, 0.9995}, 200, 100);
  EXPECT_FALSE(full.contains("crop"));
  EXPECT_EQ(full["masksProperties"].size(), 1u);
  EXPECT_FALSE(cropBounds(full, 200, 100));
}

}  // namespace
}  // namespace qm::model
