/*
 * Tests adding, recognising, editing and removing layer effects. The editing calls return a new
 * layer, or nothing when they refuse, so one layer can serve several checks. Recognition links
 * them: an effect that fails it is left out of the listing and cannot be removed. Parameter values
 * are stored in the units of the file but read and written in the units shown to the user.
 */
#include "engine/model/effects.h"

#include "engine/model/tests/model_test_support.h"

namespace qm::model {
namespace {

using testing::compact;
using testing::J;

class Effects : public testing::EnglishCatalogue {};

TEST_F(Effects, AddWritesTheDefinitionRecord) {
  // The new effect's "ix" is one above the highest number in use: 4 gives 5, and the entry whose
  // "ix" is a string is passed over.
  auto layer =
      addLayerEffect(J(R"({"ind":1,"ty":4,"ef":[{"ty":5,"ix":4},{"ty":5,"ix":"x"}]})"), 20);
  ASSERT_TRUE(layer);
  const Value& tint = (*layer)["ef"][2];
  EXPECT_EQ(
      compact(tint),
      R"({"ty":20,"nm":"Tint","mn":"ADBE Tint","ix":5,"en":1,"np":3,"ef":[)"
      R"({"ty":2,"nm":"Map Black To","mn":"ADBE Tint-0001","ix":1,"v":{"a":0,"k":[0,0,0,1]}},)"
      R"({"ty":2,"nm":"Map White To","mn":"ADBE Tint-0002","ix":2,"v":{"a":0,"k":[1,1,1,1]}},)"
      R"({"ty":0,"nm":"Amount to Tint","mn":"ADBE Tint-0003","ix":3,"v":{"a":0,"k":100}}]})");
  EXPECT_EQ(recognisedEffect(tint)->kind, "tint");
  auto first = addLayerEffect(J(R"({"ind":1,"ty":2})"), 25);
  ASSERT_TRUE(first);
  // A layer without an "ef" list gets one, and its numbering starts at 1.
  EXPECT_EQ((*first)["ef"][0]["ix"].as_number(), 1);
  EXPECT_EQ((*first)["ef"][0]["ef"][1]["v"]["k"].as_number(), 127.5);
  EXPECT_EQ((*first)["ef"][0]["np"].as_number(), 5);
}

TEST_F(Effects, RefusesUnknownKindsAndLayersWithoutEffects) {
  // Type 5 is not among the defined effects, so even a suitable layer refuses it.
  EXPECT_FALSE(addLayerEffect(J(R"({"ind":1,"ty":4})"), 5));
  EXPECT_FALSE(addLayerEffect(J(R"({"ind":1,"ty":3})"), 29));  // null
  EXPECT_FALSE(addLayerEffect(J(R"({"ind":1,"ty":5})"), 29));  // text
  for (int ty : {0, 1, 2, 4}) EXPECT_TRUE(addLayerEffect(Value::object({{"ty", ty}}), 21)) << ty;
}

// Recognition checks the structure as well as the type. The type must also fit an int: 4294967325
// is 2^32 + 29, which would pass for effect 29 if it were cut to 32 bits.
TEST_F(Effects, RecognitionNeedsEveryParameterAndKeyedValue) {
  Value full = *makeEffectRecord(29, Value::array());
  EXPECT_TRUE(recognisedEffect(full));
  // set, erase and erase_in return changed copies, so full stays complete for the next check.
  EXPECT_FALSE(recognisedEffect(full.set("ef", full["ef"].erase(2))));
  EXPECT_FALSE(
      recognisedEffect(full.erase_in({"ef", 0, "v", "k"})));  // keyed parameter without value
  EXPECT_TRUE(recognisedEffect(full.erase_in({"ef", 2, "v", "k"})));  // unkeyed one may lack it
  // A type no int can hold is no effect this editor knows (and is not read as one).
  for (double ty : {2.5e43, -2.5e43, 4294967325.0})
    EXPECT_FALSE(recognisedEffect(full.set("ty", ty))) << ty;
}

TEST_F(Effects, RemoveOnlyRecognisedAndDropTheListWhenEmpty) {
  Value layer = J(R"({"ind":1,"ty":4,"ef":[{"ty":5}]})");
  layer = *addLayerEffect(layer, 29);
  // Indices count the whole "ef" list, unknown effects included. Index 0 is the unknown type 5 and
  // is refused, 7 is past the end, and the added effect is at 1.
  EXPECT_FALSE(removeLayerEffect(layer, 0));
  EXPECT_FALSE(removeLayerEffect(layer, 7));
  auto removed = removeLayerEffect(layer, 1);
  ASSERT_TRUE(removed);
  EXPECT_EQ(compact((*removed)["ef"]), R"([{"ty":5}])");
  Value only = *addLayerEffect(J(R"({"ind":1,"ty":4})"), 21);
  // Removing the last effect removes the "ef" key itself instead of leaving an empty list.
  EXPECT_FALSE(removeLayerEffect(only, 0)->contains("ef"));
  // The original layer still holds both effects, but only the recognised one is listed.
  EXPECT_EQ(listLayerEffects(layer).size(), 1u);
}

TEST(EffectDefinitions, BlurDirectionNames) {
  EXPECT_EQ(blurDirectionValue("both"), 1);
  EXPECT_EQ(blurDirectionValue("vertical"), 3);
  // An unknown name gives no value rather than a default direction.
  EXPECT_FALSE(blurDirectionValue("diagonal"));
  EXPECT_EQ(blurDirectionName(2), "horizontal");
  ASSERT_EQ(effectDefinitions().size(), 4u);
  EXPECT_EQ(effectDefinitionByKind("fill")->parameters.size(), 7u);
}

}  // namespace
}  // namespace qm::model

namespace qm::model {
namespace {

TEST(EffectParameters, ReadAndWriteInShownUnits) {
  Value layer = *addLayerEffect(testing::J(R"({"ind":1,"ty":4})"), 25);
  // This effect stores opacity on a scale of 0 to 255, so 127.5 / 255 reads as 50 percent.
  EXPECT_EQ(effectParameterValue(layer, 0, "opacity"), std::vector<double>{50});  // 127.5 stored
  auto half = setEffectParameter(layer, 0, "opacity", {20});
  ASSERT_TRUE(half);
  // The way back: 20 percent of 255 is 51.
  EXPECT_DOUBLE_EQ((*half)["ef"][0]["ef"][1]["v"]["k"].as_number(), 51);
  // Numbers out of range are clamped, not refused, so 400 degrees becomes 360.
  auto clamped = setEffectParameter(layer, 0, "angle", {400});
  EXPECT_EQ((*clamped)["ef"][0]["ef"][2]["v"]["k"].as_number(), 360);
  // Colour channels are clamped to 0 to 1, and an alpha of 1 is added to the three given values.
  auto colour = setEffectParameter(layer, 0, "color", {2, 0.5, -1});
  EXPECT_EQ(testing::compact((*colour)["ef"][0]["ef"][0]["v"]["k"]), "[1,0.5,0,1]");
  EXPECT_FALSE(setEffectParameter(layer, 0, "nope", {1}));
  EXPECT_FALSE(setEffectParameter(layer, 3, "opacity", {1}));
  Value blur = *addLayerEffect(testing::J(R"({"ind":1,"ty":4})"), 29);
  // Unlike plain numbers, a choice is not clamped: 3 is an option, 4 is refused.
  EXPECT_TRUE(setEffectParameter(blur, 0, "direction", {3}));
  EXPECT_FALSE(setEffectParameter(blur, 0, "direction", {4}));  // not an option
  Value fill = *addLayerEffect(testing::J(R"({"ind":1,"ty":4})"), 21);
  // The fill effect stores opacity as 0 to 1, so the scale depends on the effect and not on the
  // parameter's name.
  EXPECT_EQ(effectParameterValue(fill, 0, "opacity"), std::vector<double>{100});  // 1 stored
}

}  // namespace
}  // namespace qm::model
