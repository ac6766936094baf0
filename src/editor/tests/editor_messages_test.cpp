/*
 * Checks the JSON exchanged with the editor, in both directions, and the UUID text helpers. Inputs
 * are mostly tables pairing a text with the result expected of it, so a new case is usually one
 * more row. json::parse throws on malformed text, so rows have to be well-formed JSON and test
 * shape, not syntax. The tests share no state and may run in any order.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "editor/editor_bridge.h"
#include "editor/uuid.h"

namespace qm::editor {
namespace {

namespace json = boost::json;

// `valid` tells whether the text can be read as a reply at all, not what its `ok` says:
// {"ok":false} is a valid reply.
struct ReplyCase {
  const char* text;
  bool valid;
};

// Only a boolean `ok` is demanded of a reply, and error may be an object or plain text. `content`
// is stricter: null passes, but otherwise it has to be a list whose entries carry both a text data
// and a mimeType.
TEST(EditorReplyTest, ReadsWhatTheEditorSends) {
  const ReplyCase cases[] = {
      {R"({"ok":true})", true},
      {R"({"ok":false})", true},
      {R"({"ok":true,"data":{"a":1},"extra":"ignored"})", true},
      {R"({"ok":true,"data":null,"error":null,"content":[]})", true},
      {R"({"ok":true,"content":null})", true},
      {R"({"ok":false,"error":{"code":"X","message":"m"}})", true},
      {R"({"ok":false,"error":"just text"})", true},
      {R"({"ok":true,"content":[{"data":"iVBO","mimeType":"image/png","extra":1}]})", true},
      {R"({})", false},
      {R"({"ok":"true"})", false},
      {R"({"ok":1})", false},
      {R"({"ok":null})", false},
      {R"([{"ok":true}])", false},
      {R"("ok")", false},
      {R"(null)", false},
      {R"({"ok":true,"content":{}})", false},
      {R"({"ok":true,"content":[{"data":"iVBO"}]})", false},
      {R"({"ok":true,"content":[{"mimeType":"image/png"}]})", false},
      {R"({"ok":true,"content":[{"data":1,"mimeType":"image/png"}]})", false},
      {R"({"ok":true,"content":["iVBO"]})", false},
  };
  for (const auto& c : cases) {
    std::string why;
    auto reply = EditorReply::from_json(json::parse(c.text), &why);
    EXPECT_EQ(reply.has_value(), c.valid) << c.text << " " << why;
    if (!c.valid) EXPECT_FALSE(why.empty()) << c.text;
  }
}

TEST(EditorReplyTest, KeepsDataErrorAndImages) {
  auto reply = EditorReply::from_json(json::parse(
      R"({"ok":true,"data":[1,2],"error":{"x":1},
          "content":[{"data":"AAA","mimeType":"image/jpeg"},{"data":"BBB","mimeType":"image/png"}]})"));
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->ok);
  EXPECT_EQ(reply->data, json::parse("[1,2]"));
  EXPECT_EQ(reply->error, json::parse(R"({"x":1})"));
  ASSERT_EQ(reply->content.size(), 2u);
  EXPECT_EQ(reply->content[0].data, "AAA");
  EXPECT_EQ(reply->content[0].mime_type, "image/jpeg");
  EXPECT_EQ(reply->content[1].mime_type, "image/png");

  // Members left out read as null or as an empty list, so absence and an explicit null look the
  // same afterwards.
  auto bare = EditorReply::from_json(json::parse(R"({"ok":false})"));
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->data.is_null());
  EXPECT_TRUE(bare->error.is_null());
  EXPECT_TRUE(bare->content.empty());
}

// A tool needs a text name and an inputSchema whose type is "object"; unknown members such as
// somethingNew pass. A description may be absent but not null, unlike a reply's content. The final
// refused row pairs a good tool with a bad one: one bad entry refuses the whole list.
TEST(ToolDefinitionsTest, AcceptsProtocolToolObjects) {
  const char* valid[] = {
      R"([])",
      R"([{"name":"a","inputSchema":{"type":"object"}}])",
      R"([{"name":"a","title":"A","description":"d","inputSchema":{"type":"object",
          "properties":{"x":{"type":"number"}},"required":["x"]},
          "outputSchema":{"type":"object"},"annotations":{"readOnlyHint":true},
          "_meta":{},"icons":[],"somethingNew":5}])",
  };
  for (const char* text : valid) {
    std::string why;
    EXPECT_TRUE(parse_tool_definitions(json::parse(text), &why)) << text << " " << why;
  }
  const char* invalid[] = {
      R"({})",
      R"(null)",
      R"(["a"])",
      R"([{"inputSchema":{"type":"object"}}])",
      R"([{"name":3,"inputSchema":{"type":"object"}}])",
      R"([{"name":"a"}])",
      R"([{"name":"a","inputSchema":{}}])",
      R"([{"name":"a","inputSchema":{"type":"array"}}])",
      R"([{"name":"a","inputSchema":{"type":"object","properties":[]}}])",
      R"([{"name":"a","inputSchema":{"type":"object","required":[1]}}])",
      R"([{"name":"a","inputSchema":{"type":"object"},"outputSchema":{"type":"string"}}])",
      R"([{"name":"a","inputSchema":{"type":"object"},"description":null}])",
      R"([{"name":"a","inputSchema":{"type":"object"},"title":7}])",
      R"([{"name":"a","inputSchema":{"type":"object"},"annotations":"x"}])",
      R"([{"name":"a","inputSchema":{"type":"object"}},{"name":"b"}])",
  };
  for (const char* text : invalid) {
    std::string why;
    EXPECT_FALSE(parse_tool_definitions(json::parse(text), &why)) << text;
    EXPECT_FALSE(why.empty()) << text;
  }
}

// Two orders are at stake: tools stay as listed, so "z" comes before "a", while the members inside
// a tool are sorted, nested schemas included.
TEST(ToolDefinitionsTest, KeepsListOrderAndSortsMembers) {
  auto tools = parse_tool_definitions(json::parse(
      R"([{"name":"z","inputSchema":{"type":"object","properties":{"b":{},"a":{}}}},
          {"name":"a","inputSchema":{"type":"object"}}])"));
  ASSERT_TRUE(tools);
  ASSERT_EQ(tools->size(), 2u);
  EXPECT_EQ((*tools)[0].at("name"), "z");
  // Compared as text because equality of Boost.JSON objects ignores member order and would pass
  // unsorted output.
  EXPECT_EQ(json::serialize((*tools)[0]),
            R"({"inputSchema":{"properties":{"a":{},"b":{}},"type":"object"},"name":"z"})");
}

// Keys compare as UTF-8 bytes, not by alphabet: B (0x42) precedes a (0x61), a precedes the longer
// aa, and the accented key, whose first byte is 0xC3, comes last. The object inside the list is
// sorted too.
TEST(SortedJsonTest, OrdersKeysByBytesAtEveryDepth) {
  auto sorted = sorted_json(
      json::parse(R"({"b":1,"a":2,"B":[{"y":1,"x":2}],"\u00e9":0,"aa":{"d":null,"c":true}})"));
  EXPECT_EQ(json::serialize(sorted),
            "{\"B\":[{\"x\":2,\"y\":1}],\"a\":2,\"aa\":{\"c\":true,\"d\":null},\"b\":1,"
            "\"\xC3\xA9\":0}");
  EXPECT_EQ(sorted_json(json::value(3.5)), json::value(3.5));
}

TEST(ImageResultToolsTest, TakesTheMarkOutOfTheCatalogue) {
  struct Case {
    const char* catalogue;
    std::vector<std::string> marked;
    const char* listed;  // the catalogue afterwards
  };
  const Case cases[] = {
      {R"([{"name":"preview","annotations":{"quillmoteImageResult":true,"readOnlyHint":false,
           "untrustedContentHint":true}},{"name":"undo","annotations":{"readOnlyHint":false}}])",
       {"preview"},
       R"([{"name":"preview","annotations":{"readOnlyHint":false,"untrustedContentHint":true}},)"
       R"({"name":"undo","annotations":{"readOnlyHint":false}}])"},
      // Only `true` marks a tool; any other value is still the host's and is taken out.
      {R"([{"name":"a","annotations":{"quillmoteImageResult":false}},
           {"name":"b","annotations":{"quillmoteImageResult":"true"}},
           {"name":"c","annotations":{"quillmoteImageResult":1}}])",
       {},
       R"([{"name":"a","annotations":{}},{"name":"b","annotations":{}},)"
       R"({"name":"c","annotations":{}}])"},
      // Elsewhere than in the annotations the name means nothing to the host.
      {R"([{"name":"a","quillmoteImageResult":true},{"name":"b","annotations":{"x":{
           "quillmoteImageResult":true}}}])",
       {},
       R"([{"name":"a","quillmoteImageResult":true},)"
       R"({"name":"b","annotations":{"x":{"quillmoteImageResult":true}}}])"},
      {R"([{"name":"a"},{"name":"b","annotations":{"quillmoteImageResult":true}}])",
       {"b"},
       R"([{"name":"a"},{"name":"b","annotations":{}}])"},
      {R"([])", {}, R"([])"},
  };
  for (const auto& c : cases) {
    // The call edits this array in place. The first check takes the names it returns and the
    // second looks at what it left behind, so the two can't be swapped.
    auto tools = json::parse(c.catalogue).as_array();
    EXPECT_EQ(take_image_result_tools(tools), c.marked) << c.catalogue;
    EXPECT_EQ(json::serialize(tools), c.listed) << c.catalogue;
  }
}

// Boost.JSON writes members in insertion order, so these texts fix the order in which the messages
// are built, type first.
TEST(MessagesTest, CancelHasTypeThenId) {
  EXPECT_EQ(json::serialize(cancel_message("abc")), R"({"type":"cancel","id":"abc"})");
  EXPECT_EQ(json::serialize(call_message("i", "n", json::object{{"k", 1}})),
            R"({"type":"call","id":"i","name":"n","input":{"k":1}})");
}

// Some refused rows have an accepted length and so test the characters: the row ending in g and
// the one starting 0x are 32 long, the one in parentheses is 38. Others, such as 32 digits in
// braces (34), mix two forms and fail on length alone.
TEST(UuidTest, RecognisesTheStandardTextForms) {
  struct Case {
    const char* text;
    bool uuid;
  };
  const Case cases[] = {
      {"0123456789abcdef0123456789abcdef", true},
      {"0123456789ABCDEF0123456789abcdef", true},
      {"01234567-89ab-cdef-0123-456789abcdef", true},
      {"01234567-89AB-CDEF-0123-456789ABCDEF", true},
      {"{01234567-89ab-cdef-0123-456789abcdef}", true},
      {"urn:uuid:01234567-89ab-cdef-0123-456789abcdef", true},
      {"URN:UUID:01234567-89ab-cdef-0123-456789abcdef", true},
      {"", false},
      {"0123456789abcdef0123456789abcde", false},
      {"0123456789abcdef0123456789abcdeg", false},
      {"0123456789abcdef0123456789abcdef0", false},
      {"01234567-89ab-cdef-0123456789abcdef", false},
      {"0123456789ab-cdef-0123-456789abcdef", false},
      {"{01234567-89ab-cdef-0123-456789abcdef", false},
      {"(01234567-89ab-cdef-0123-456789abcdef)", false},
      {"{0123456789abcdef0123456789abcdef}", false},
      {"urn:uuid:0123456789abcdef0123456789abcdef", false},
      {"uuid:01234567-89ab-cdef-0123-456789abcdef", false},
      {"01234567-89ab-cdef-0123-456789abcdef ", false},
      {"0x23456789abcdef0123456789abcdef", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_uuid_text(c.text), c.uuid) << c.text;
}

TEST(UuidTest, MakesRandomVersionFourIds) {
  auto a = random_uuid_hyphenated();
  auto b = random_uuid_hyphenated();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 36u);
  EXPECT_TRUE(is_uuid_text(a));
  // The version is digit 12 counting from 0; two hyphens come before it here, hence index 14,
  // while the simple form below has it at 12.
  EXPECT_EQ(a[14], '4');
  // The variant sets the top two bits of byte 8 to 10, which leaves 8, 9, a or b as its first
  // digit. That digit follows 16 others and 3 hyphens, hence index 19.
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
  auto token = random_uuid_simple();
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(token[12], '4');
}

}  // namespace
}  // namespace qm::editor
