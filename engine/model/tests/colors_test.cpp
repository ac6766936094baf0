/*
 * Converts colours between component lists in 0..1 and six-digit hex text, checking both
 * directions, with out-of-range, missing and malformed input.
 */
#include "engine/model/colors.h"

#include <gtest/gtest.h>

namespace qm::model {
namespace {

TEST(Colors, HexFromTheFirstThreeClampedComponents) {
  // 0.5 * 255 = 127.5 rounds up to 128, hex 80.
  EXPECT_EQ(colorToHex({1, 0.5, 0}), "#ff8000");
  EXPECT_EQ(colorToHex({2, -1, 0.2, 0.3}), "#ff0033");
  EXPECT_EQ(colorToHex(defaultShapeColor()), "#86a0ff");
  EXPECT_EQ(colorToHex({}), "#000000");
}

TEST(Colors, ParsingKeepsTheFormerAlphaAndRefusesMalformedText) {
  auto c = colorFromHex("#FF0080", {0, 0, 0, 0.25});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->size(), 4u);
  EXPECT_DOUBLE_EQ((*c)[0], 1);
  EXPECT_DOUBLE_EQ((*c)[2], 128.0 / 255);
  EXPECT_DOUBLE_EQ((*c)[3], 0.25);
  // The leading # is optional, and a former colour without alpha gives a result without alpha.
  EXPECT_EQ(colorFromHex("00ff00", {1, 1, 1})->size(), 3u);
  for (const char* bad : {"#fff", "#gg0000", "", "#12345678"})
    EXPECT_FALSE(colorFromHex(bad, {})) << bad;
}

}  // namespace
}  // namespace qm::model
