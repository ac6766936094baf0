// The page switches the engine's language through these commands.
#include <gtest/gtest.h>

#include "engine/commands/table.h"
#include "engine/i18n/catalogue.h"
#include "engine/json/value.h"

namespace qm::i18n {
// Declared by hand instead of through an include, so the namespace and parameter type have to
// match the definition for the test to link.
void register_commands(engine::CommandTable& table);
}

namespace {

qm::engine::CommandTable table() {
  qm::engine::CommandTable t;
  qm::i18n::register_commands(t);
  return t;
}

class I18nCommands : public ::testing::Test {
 protected:
  // The active localiser outlives the fixture and the commands change it in place. Without this
  // reset, a language set by one test would still be active in the next.
  void TearDown() override { qm::i18n::active() = qm::i18n::Localiser(); }
  qm::engine::CommandTable commands = table();
};

TEST_F(I18nCommands, SetLanguageInstallsTheTableForDocumentTexts) {
  // Two members go in but one entry is counted: the number under "x" is left out without failing
  // the whole command.
  auto set = commands.run("i18n.set_language",
                          R"({"code": "de", "table": {"矩形 {0}": "Rechteck {0}", "x": 1}})");
  ASSERT_TRUE(set.ok) << set.text;
  EXPECT_EQ(set.text, R"({"language":"de","entries":1})");
  EXPECT_EQ(qm::i18n::active().translate("矩形 {0}", {2}), "Rechteck 2");

  // Uses the table installed by the command above. The result is itself JSON, so the expected text
  // includes the quotes around the string.
  auto translated = commands.run("i18n.translate", R"({"key": "矩形 {0}", "values": [1.5]})");
  ASSERT_TRUE(translated.ok) << translated.text;
  EXPECT_EQ(translated.text, R"("Rechteck 1.5")");
  EXPECT_EQ(commands.run("i18n.language", "").text, R"({"language":"de"})");
}

TEST_F(I18nCommands, TranslateFillsLikeThePage) {
  // With no "values" member the placeholder stays as written, unlike a null value, which fills it
  // with nothing.
  auto none = commands.run("i18n.translate", R"({"key": "已删除 {0}，可撤销"})");
  EXPECT_EQ(none.text, R"("已删除 {0}，可撤销")");
  // Null gives an empty text, true its word, and the quotes inside the third value are escaped
  // again on output.
  auto missing =
      commands.run("i18n.translate", R"({"key": "{0}|{1}|{2}", "values": [null, true, "\"q\""]})");
  EXPECT_EQ(missing.text, R"("|true|\"q\"")");
}

TEST_F(I18nCommands, TheSourceLanguageNeedsNoTable) {
  ASSERT_TRUE(
      commands.run("i18n.set_language", R"({"code": "de", "table": {"图层": "Ebenen"}})").ok);
  // No "table" is passed, yet the German one must be gone: the key now comes back as itself, not
  // as "Ebenen".
  auto zh = commands.run("i18n.set_language", R"({"code": "zh"})");
  ASSERT_TRUE(zh.ok) << zh.text;
  EXPECT_EQ(qm::i18n::active().text("图层"), "图层");
}

struct BadInput {
  const char* command;
  const char* input;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from I18nCommands.
class I18nCommandRefusal : public I18nCommands, public ::testing::WithParamInterface<BadInput> {};

TEST_P(I18nCommandRefusal, FailsWithASentenceAndKeepsTheLanguage) {
  // French goes in first so that a refused command has something to damage; checking both code and
  // text catches a half-applied change.
  ASSERT_TRUE(
      commands.run("i18n.set_language", R"({"code": "fr", "table": {"图层": "Calques"}})").ok);
  auto result = commands.run(GetParam().command, GetParam().input);
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.text.empty());
  EXPECT_EQ(qm::i18n::active().language(), "fr");
  EXPECT_EQ(qm::i18n::active().text("图层"), "Calques");
}

// The "it" case has a well-formed table, so only its code can be the reason for refusal, and "de"
// without a table fails where "zh" passes. An object among the values fails the command, whereas a
// non-string table entry is merely skipped.
INSTANTIATE_TEST_SUITE_P(
    Inputs, I18nCommandRefusal,
    ::testing::Values(BadInput{"i18n.set_language", "not json"},
                      BadInput{"i18n.set_language", R"({"code": "it", "table": {}})"},
                      BadInput{"i18n.set_language", R"({"code": 3, "table": {}})"},
                      BadInput{"i18n.set_language", R"({"code": "de"})"},
                      BadInput{"i18n.set_language", R"({"code": "de", "table": ["a"]})"},
                      BadInput{"i18n.translate", R"({"values": []})"},
                      BadInput{"i18n.translate", R"({"key": "a", "values": "b"})"},
                      BadInput{"i18n.translate", R"({"key": "a", "values": [{}]})"}));

}  // namespace
