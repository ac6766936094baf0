// Loading a table and looking keys up, with the fallbacks the page uses.
#include "engine/i18n/catalogue.h"

#include <gtest/gtest.h>

#include "engine/json/value.h"

namespace {

using qm::i18n::Catalogue;
using qm::i18n::Localiser;

// Uses EXPECT because the fatal ASSERT macros need a function returning void. After a failed load
// the test goes on with an empty catalogue, and the reason is printed.
Catalogue load(std::string_view text) {
  Catalogue::Load result = Catalogue::parse(text);
  EXPECT_TRUE(result.ok()) << result.error;
  return std::move(result.catalogue);
}

TEST(Catalogue, LooksUpEntriesAndFallsBackToTheKey) {
  Catalogue table = load(R"({"图层": "Layers", "已删除 {0}，可撤销": "Deleted {0}, can undo"})");
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table.text("图层"), "Layers");
  // ASSERT ends the test here on a null pointer, before the next check dereferences it.
  ASSERT_NE(table.find("图层"), nullptr);
  EXPECT_EQ(*table.find("图层"), "Layers");
  // A key the table does not cover is shown as written.
  EXPECT_EQ(table.find("MP4（H.264）"), nullptr);
  EXPECT_EQ(table.text("MP4（H.264）"), "MP4（H.264）");
  EXPECT_EQ(table.translate("已删除 {0}，可撤销", {"图层 1"}), "Deleted 图层 1, can undo");
  // Without values the placeholder survives, whereas a list that is merely too short would blank
  // it.
  EXPECT_EQ(table.translate("已删除 {0}，可撤销"), "Deleted {0}, can undo");
  // A key the table lacks still serves as the template, so its placeholders are filled too.
  EXPECT_EQ(table.translate("缺失 {0}", {"x"}), "缺失 x");
}

TEST(Catalogue, AnEmptyCatalogueReadsAsTheSourceLanguage) {
  Catalogue none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.text("图层"), "图层");
  // The integer 3 goes through MessageValue's number constructor and must come out as "3", without
  // a decimal part.
  EXPECT_EQ(none.translate("图层 {0}", {3}), "图层 3");
}

TEST(Catalogue, SkipsEntriesThatAreNotTextAndKeepsTheLastDuplicate) {
  Catalogue table =
      load(R"({"a": 1, "b": null, "c": ["x"], "d": {"e": "f"}, "g": "G", "g": "G2", "empty": ""})");
  // Only "g" and "empty" count: the number, the null, the list and the object are skipped, and the
  // two "g" members share one entry.
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table.text("a"), "a");
  EXPECT_EQ(table.text("d"), "d");
  EXPECT_EQ(table.text("g"), "G2");
  // An empty translation is still the table's text, as on the page.
  ASSERT_NE(table.find("empty"), nullptr);
  EXPECT_EQ(table.text("empty"), "");
}

TEST(Catalogue, KeysAreExactBytes) {
  Catalogue table = load(R"({" 副本": " copy", "constructor": "built", "a\u0000b": "nul"})");
  EXPECT_EQ(table.text(" 副本"), " copy");
  EXPECT_EQ(table.text("副本"), "副本");
  EXPECT_EQ(table.text("constructor"), "built");
  // The explicit length 3 is needed, since a view made from the bare literal would end at the zero
  // byte.
  EXPECT_EQ(table.text(std::string_view("a\0b", 3)), "nul");
  // Shows that the stored key was not cut short at its zero byte, which would have made "a" an
  // entry.
  EXPECT_EQ(table.text("a"), "a");
}

// One refused table: its text, and a fragment that the error must contain.
struct Refusal {
  const char* text;
  const char* says;
};

class CatalogueRefuses : public ::testing::TestWithParam<Refusal> {};

// A refusal has to give both a reason and an empty catalogue, so no partly loaded table gets out.
TEST_P(CatalogueRefuses, WithAReason) {
  Catalogue::Load result = Catalogue::parse(GetParam().text);
  EXPECT_FALSE(result.ok());
  EXPECT_NE(result.error.find(GetParam().says), std::string::npos) << result.error;
  EXPECT_TRUE(result.catalogue.empty());
}

// The first three texts fail in the JSON reader. The other four are valid JSON but no object, so
// from_json refuses them.
INSTANTIATE_TEST_SUITE_P(
    Tables, CatalogueRefuses,
    ::testing::Values(Refusal{"", "not valid JSON"}, Refusal{R"({"a": "b",})", "not valid JSON"},
                      Refusal{R"({"a": "b"} x)", "not valid JSON"},
                      Refusal{R"(["a", "b"])", "JSON object"}, Refusal{R"("a")", "JSON object"},
                      Refusal{"null", "JSON object"}, Refusal{"42", "JSON object"}));

TEST(Catalogue, LoadsFromAnAlreadyParsedValue) {
  qm::json::Value table = qm::json::Value::object({{"帧", "Frame"}, {"n", 3}});
  Catalogue::Load result = Catalogue::from_json(table);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.catalogue.size(), 1u);
  EXPECT_EQ(result.catalogue.text("帧"), "Frame");
  // A default-constructed Value is not an object, so it is refused rather than read as an empty
  // table.
  EXPECT_FALSE(Catalogue::from_json(qm::json::Value()).ok());
}

TEST(Languages, TheEightCodesInMenuOrder) {
  std::vector<std::string_view> codes;
  for (const auto& language : qm::i18n::kLanguages) codes.push_back(language.code);
  EXPECT_EQ(codes, (std::vector<std::string_view>{"zh", "en", "fr", "es", "ko", "ja", "de", "pt"}));
  EXPECT_TRUE(qm::i18n::is_language("pt"));
  EXPECT_FALSE(qm::i18n::is_language("it"));
  // Codes are compared byte for byte, so upper case does not match.
  EXPECT_FALSE(qm::i18n::is_language("EN"));
  EXPECT_FALSE(qm::i18n::is_language(""));
}

TEST(Localiser, StartsInEnglishAndReadsKeysUntilATableArrives) {
  Localiser localiser;
  EXPECT_EQ(localiser.language(), "en");
  // English is not the source language, so this lookup does go to the catalogue, finds it empty
  // and returns the key.
  EXPECT_EQ(localiser.text("图层"), "图层");
  EXPECT_TRUE(localiser.set_language("en", load(R"({"图层": "Layers"})")));
  EXPECT_EQ(localiser.text("图层"), "Layers");
}

TEST(Localiser, TheSourceLanguageIgnoresAnyTable) {
  Localiser localiser;
  EXPECT_TRUE(localiser.set_language("zh", load(R"({"图层": "Layers"})")));
  EXPECT_EQ(localiser.language(), "zh");
  // The table passed in is dropped rather than kept unused, so none of it can show up later.
  EXPECT_TRUE(localiser.catalogue().empty());
  EXPECT_EQ(localiser.translate("图层 {0}", {2}), "图层 2");
}

TEST(Localiser, AnUnsupportedCodeChangesNothing) {
  Localiser localiser;
  ASSERT_TRUE(localiser.set_language("de", load(R"({"图层": "Ebenen"})")));
  // The refused table has a different word for the same key, so the checks below would notice if
  // it had replaced the German one.
  EXPECT_FALSE(localiser.set_language("it", load(R"({"图层": "Livelli"})")));
  EXPECT_EQ(localiser.language(), "de");
  EXPECT_EQ(localiser.text("图层"), "Ebenen");
}

TEST(Localiser, SwitchingReplacesTheTable) {
  Localiser localiser;
  ASSERT_TRUE(localiser.set_language("de", load(R"({"图层": "Ebenen", "帧": "Frame"})")));
  ASSERT_TRUE(localiser.set_language("fr", load(R"({"图层": "Calques"})")));
  EXPECT_EQ(localiser.text("图层"), "Calques");
  // The French table lacks this key. Getting the key back, not the German "Frame", proves that the
  // tables are not merged.
  EXPECT_EQ(localiser.text("帧"), "帧");
}

}  // namespace
