/*
 * Tests how a family, weight and slant become a font record in the document, and how families are
 * listed and displayed. registerFont returns the name to use together with the document: the same
 * one if a record already fits, otherwise a copy with a new record. The tests pass small JSON
 * documents and compare the records written.
 */
#include "engine/model/fonts.h"

#include "engine/model/tests/model_test_support.h"

namespace qm::model {
namespace {

using testing::compact;
using testing::J;

// Weights between the usual steps still get a name, as 650 and 950 show. "Regular" is dropped when
// italic, so 400 italic is just "Italic".
TEST(Fonts, StyleNamesFollowTheWeight) {
  struct Case {
    int weight;
    bool italic;
    const char* style;
  } cases[] = {{950, false, "Black"},     {800, false, "ExtraBold"}, {700, true, "Bold Italic"},
               {650, false, "SemiBold"},  {500, false, "Medium"},    {400, false, "Regular"},
               {400, true, "Italic"},     {300, false, "Light"},     {200, false, "ExtraLight"},
               {100, true, "Thin Italic"}};
  for (const Case& c : cases) EXPECT_EQ(fontStyleName(c.weight, c.italic), c.style) << c.weight;
}

TEST(Fonts, RegisterReusesMatchingRecordsAndNamesNewOnes) {
  Value doc =
      J(R"({"layers":[],"fonts":{"list":[{"fName":"Arial-Bold","fFamily":"Arial","fStyle":"Bold"},
      {"fName":"Arial","fFamily":"Arial","fStyle":"Regular","fWeight":"400"}],"extra":1}})");
  RegisteredFont bold = registerFont(doc, {"Arial", 700, false});
  EXPECT_EQ(bold.fName, "Arial-Bold");  // weight from the style name
  // Reusing a record must leave the document untouched, so that no needless change arises.
  EXPECT_TRUE(bold.project.identical(doc));
  RegisteredFont regular = registerFont(doc, {"Arial", 400, false});
  EXPECT_EQ(regular.fName, "Arial");
  // The upright Arial record does not serve for italic, so a new record is added after the two
  // existing ones.
  RegisteredFont italic = registerFont(doc, {"Arial", 400, true});
  EXPECT_EQ(italic.fName, "Arial Italic");
  EXPECT_EQ(
      compact(italic.project["fonts"]["list"][2]),
      R"({"fName":"Arial Italic","fFamily":"Arial","fStyle":"Italic","fWeight":"400","ascent":75})");
  // Keys under "fonts" that the code does not use must survive the rewrite.
  EXPECT_EQ(italic.project["fonts"]["extra"].as_number(), 1);
  // A taken name gets a number.
  Value taken = J(R"({"fonts":{"list":[{"fName":"Georgia","fFamily":"Other"}]}})");
  // The record named Georgia belongs to another family, so it cannot be reused, and its name must
  // stay unique because text refers to fonts by it.
  EXPECT_EQ(registerFont(taken, {"Georgia", 400, false}).fName, "Georgia 2");
  // No fonts yet: the default family, created on demand.
  RegisteredFont fresh = registerFont(J(R"({"layers":[]})"));
  EXPECT_EQ(fresh.fName, defaultFontFamily());
  EXPECT_EQ(fresh.project["fonts"]["list"].size(), 1u);
}

TEST(Fonts, MenuAndDisplayStack) {
  // The default family leads, a family the menu lacks is added at the end, and one it already has
  // is not repeated.
  std::vector<std::string> menu = fontMenuFamilies({"Zed Sans", "Arial"});
  EXPECT_EQ(menu.front(), defaultFontFamily());
  EXPECT_EQ(menu.back(), "Zed Sans");
  EXPECT_EQ(std::count(menu.begin(), menu.end(), "Arial"), 1);
  // A named family is quoted, while a generic one such as serif must not be, since quoting would
  // make it an ordinary font name. A family that is itself a fallback moves to the front and is
  // not listed twice.
  EXPECT_EQ(fontDisplayStack("Arial"),
            "'Arial', 'Microsoft YaHei', 'PingFang SC', 'Hiragino Sans GB', sans-serif");
  EXPECT_EQ(fontDisplayStack("serif"),
            "serif, 'Microsoft YaHei', 'PingFang SC', 'Hiragino Sans GB', sans-serif");
  EXPECT_EQ(fontDisplayStack("PingFang SC"),
            "'PingFang SC', 'Microsoft YaHei', 'Hiragino Sans GB', sans-serif");
}

}  // namespace
}  // namespace qm::model
