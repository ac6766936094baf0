// Names written into documents follow the engine's catalogue: the language the
// page chose, through the same tables the page uses.
#include <gtest/gtest.h>

#include "engine/model/create.h"
#include "engine/model/effects.h"
#include "engine/model/masks.h"
#include "engine/model/tests/model_test_support.h"

#if defined(QM_HAVE_I18N)
#include "engine/i18n/catalogue.h"

namespace qm::model {
namespace {

// Fixture that reads the German table from the source tree and makes it the active catalogue, then
// keeps its own copy so expected names come from the same data as the created ones.
class CatalogueNames : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string text =
        testing::readText(std::string(QM_SOURCE_DIR) + "/editor-app/i18n/tables/de.json");
    i18n::Catalogue::Load load = i18n::Catalogue::parse(text);
    ASSERT_TRUE(load.ok()) << load.error;
    // The copy must come before the next line, which moves load.catalogue away.
    table = load.catalogue;
    ASSERT_TRUE(i18n::active().set_language("de", std::move(load.catalogue)));
  }
  // The active catalogue is shared by the whole process, so a test that left German selected would
  // change the names seen by later tests.
  void TearDown() override { i18n::active().set_language("zh"); }
  // Fills only the first "{0}" with value; a text without the placeholder, such as the one for the
  // shape group, comes back unchanged.
  std::string german(std::string_view key, const std::string& value = "") {
    std::string text(table.text(key));
    auto at = text.find("{0}");
    if (at != std::string::npos) text.replace(at, 3, value);
    return text;
  }
  i18n::Catalogue table;
};

TEST_F(CatalogueNames, LayerMaskAndEffectNamesAreTranslatedWhenCreated) {
  // Stops early if the key is absent, so the comparisons below rest on a real table entry.
  ASSERT_NE(table.find("椭圆 {0}"), nullptr);
  Value ellipse = createShapeLayer(ShapeKind::Ellipse, 3, 100, 100, 10);
  EXPECT_EQ(ellipse["nm"].as_string(), german("椭圆 {0}", "3"));
  EXPECT_EQ(ellipse["shapes"][0]["nm"].as_string(), german("形状"));
  EXPECT_EQ(createNullLayer(4, 10)["nm"].as_string(), german("空对象 {0}", "4"));
  Value masked = *addMask(ellipse, rectanglePath(0, 0, 1, 1));
  EXPECT_EQ(masked["masksProperties"][0]["nm"].as_string(), german("蒙版 {0}", "1"));
  Value shadow = *addLayerEffect(ellipse, 25);
  EXPECT_EQ(shadow["ef"][0]["nm"].as_string(), german("投影"));
  // The crop mask keeps its fixed name in every language.
  Value image = applyCrop(createImageLayer(5, 10, "image_1", "x", 10, 10, 0, 0),
                          {0.1, 0.1, 0.5, 0.5}, 10, 10);
  EXPECT_EQ(image["masksProperties"][0]["nm"].as_string(), kCropMaskName);
}

TEST_F(CatalogueNames, TheSourceLanguageWritesTheKeys) {
  // SetUp chose German; switching back without a table makes the key itself the text, with 4 in
  // place of {0}.
  i18n::active().set_language("zh");
  EXPECT_EQ(createNullLayer(4, 10)["nm"].as_string(), "空对象 4");
}

}  // namespace
}  // namespace qm::model
#endif
