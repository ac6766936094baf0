// The panel's number field rules and the font size's line height rescaling.
#include <gtest/gtest.h>

#include "engine/model/number_field.h"
#include "engine/model/text_size.h"

namespace qm::model {
namespace {

TEST(NumberField, ShowsThreeDecimalsWithoutTrailingZeros) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1.23456, "1.235"}, {2, "2"}, {-0.0001, "0"}, {0.1, "0.1"}, {-12.3456, "-12.346"}};
  for (const Case& c : cases) EXPECT_EQ(fieldText(c.value), c.text) << c.value;
  EXPECT_EQ(fieldText(40.456, 2), "40.46");
}

TEST(NumberField, CommitsOnlyAFiniteChangedNumber) {
  struct Case {
    const char* typed;
    const char* startText;
    double start;
    std::optional<double> want;
  };
  const Case cases[] = {
      {"12.5", "10", 10, 12.5},
      {"1.23456789", "1", 1, 1.23456789},
      {"1.235", "1.235", 1.23456, std::nullopt},  // left untouched
      {"10.0", "10", 10, std::nullopt},
      {"", "10", 10, std::nullopt},
      {"abc", "10", 10, std::nullopt},
      {"1e999", "10", 10, std::nullopt},
      {"inf", "10", 10, std::nullopt},
      {"0x10", "10", 10, std::nullopt},
      {" -3 ", "10", 10, -3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fieldCommit(c.typed, c.startText, c.start), c.want) << c.typed;
}

TEST(TextSize, TheLineHeightKeepsItsRatio) {
  struct Case {
    double oldSize;
    json::Value oldLineHeight;
    double size;
    double want;
  };
  const Case cases[] = {
      {56, json::Value(67), 28, 34},   // whole pixels from 10 px up
      {56, json::Value(67), 2, 2.39},  // two decimals below
      {2, json::Value(2.39), 56, 67},  // and back again
      {40, json::Value(), 50, 60},     // 1.2 without a line height
      {0, json::Value(30), 20, 24},    // no size to take a ratio from
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(rescaledLineHeight(c.oldSize, c.oldLineHeight, c.size), c.want)
        << c.oldSize << " -> " << c.size;
}

}  // namespace
}  // namespace qm::model
