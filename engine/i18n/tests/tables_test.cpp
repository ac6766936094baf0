// The tables the editor ships, read the way the engine reads them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/i18n/catalogue.h"
#include "engine/json/value.h"

namespace {

using qm::i18n::Catalogue;

// ASSERT macros need a void function, so an unreadable file is recorded with EXPECT and an empty
// text is returned to the caller.
std::string read_table(std::string_view code) {
  std::string path =
      std::string(QM_SOURCE_DIR) + "/editor-app/i18n/tables/" + std::string(code) + ".json";
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A failed parse is recorded but the catalogue is still returned, so later checks in the test run
// and may fail too. The move is explicit because a member of a local is not moved implicitly on
// return.
Catalogue load(std::string_view code) {
  Catalogue::Load result = Catalogue::parse(read_table(code));
  EXPECT_TRUE(result.ok()) << code << ": " << result.error;
  return std::move(result.catalogue);
}

class ShippedTable : public ::testing::TestWithParam<const char*> {};

// The size check and the key lookups work together: a table that lacks one key but adds another
// has the right size and fails the lookup, while one with only an extra key fails on size.
TEST_P(ShippedTable, LoadsEveryEnglishKey) {
  // English is read as plain JSON, not as a Catalogue, so the "en" run also compares the loaded
  // entries with the raw member count.
  qm::json::ParseResult english = qm::json::parse(read_table("en"));
  ASSERT_TRUE(english.ok());
  Catalogue table = load(GetParam());
  EXPECT_EQ(table.size(), english.value.size());
  for (const qm::json::Member& member : english.value.members())
    EXPECT_NE(table.find(member.name()), nullptr) << GetParam() << " lacks " << member.name();
}

// Each value is a file name without its extension; a new language is tested only once it is listed
// here.
INSTANTIATE_TEST_SUITE_P(Languages, ShippedTable,
                         ::testing::Values("en", "fr", "es", "ko", "ja", "de", "pt"));

struct Expected {
  const char* code;
  const char* key;
  // One list can mix strings and numbers, as in {"위치", 12}.
  std::vector<qm::i18n::MessageValue> values;
  const char* text;
};

class ShippedText : public ::testing::TestWithParam<Expected> {};

// Loads the table anew for each case and translates through it directly, so the cases share no
// active language.
TEST_P(ShippedText, ReadsAsTheEditorShowsIt) {
  const Expected& e = GetParam();
  EXPECT_EQ(load(e.code).translate(e.key, e.values), e.text);
}

// An empty list keeps "{0}" in the text, while a missing value removes it and leaves "Deleted ,
// can undo". Values are matched by index, not by position in the translation: in the Korean
// keyframe text {1} comes first, so 12 is printed before "위치".
INSTANTIATE_TEST_SUITE_P(
    Examples, ShippedText,
    ::testing::Values(
        Expected{"en", "所有更改已保存在本地", {}, "All changes saved locally"},
        Expected{"de", "所有更改已保存在本地", {}, "Alle Änderungen wurden lokal gespeichert"},
        Expected{"ja", "所有更改已保存在本地", {}, "すべての変更はローカルに保存されています"},
        Expected{"de",
                 "已删除 {0}，可撤销",
                 {"Ebene 1"},
                 "Ebene 1 gelöscht, kann rückgängig gemacht werden"},
        Expected{
            "ja", "已删除 {0}，可撤销", {"レイヤー 1"}, "レイヤー 1 を削除しました。元に戻せます"},
        Expected{"en", "已删除 {0}，可撤销", {}, "Deleted {0}, can undo"},
        Expected{"en", "已删除 {0}，可撤销", {qm::i18n::MessageValue()}, "Deleted , can undo"},
        Expected{"de", "图层", {}, "Ebenen"}, Expected{"ja", "图层", {}, "レイヤー"},
        // Names the engine writes into documents.
        Expected{"fr", "矩形 {0}", {2}, "Rectangle 2"},
        Expected{"es", "蒙版 {0}", {1}, "Máscara 1"}, Expected{"ko", "空对象 {0}", {3}, "널 3"},
        Expected{"pt", "组 {0}", {4}, "Grupo 4"},
        // A translation may reorder the placeholders.
        Expected{"ko", "{0} 第 {1} 帧关键帧", {"위치", 12}, "12프레임의 위치 키프레임"},
        // A key no table covers is shown as written, in every language.
        Expected{"fr", "MP4（H.264）", {}, "MP4（H.264）"},
        Expected{"ko", "MP4（H.264）", {}, "MP4（H.264）"}));

}  // namespace
