/*
 * Checks how an editor reply becomes the JSON text of an MCP tool result, and how that JSON is
 * written and read. One table builds replies, passes them through tool_result and json_text and
 * compares the whole text, so key order and absent fields are checked too. A second table covers
 * allows_images, which decides from the tool's mark and the call's input whether an image may be
 * returned. The remaining tests pin json_text and parse_json directly: key order, exact numbers,
 * escapes and nesting depth.
 */
#include "mcp/tool_result.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <cmath>
#include <limits>

#include "mcp/json_text.h"

namespace qm::mcp {
namespace {
namespace json = boost::json;

editor::EditorReply reply(bool ok, std::string_view data, std::string_view error = "null",
                          std::vector<editor::PreviewImage> images = {}) {
  editor::EditorReply r;
  r.ok = ok;
  // Empty text stands for a reply without data and becomes null here, because parsing an empty
  // string would throw. The error text is always parsed, so its default must be the word null.
  r.data = data.empty() ? json::value() : json::parse(data);
  r.error = json::parse(error);
  r.content = std::move(images);
  return r;
}

// The PNG and JPEG samples are types the table expects to pass with the allowance; the WebP one is
// there to be refused.
const editor::PreviewImage kPng{"iVBORw0KGgo=", "image/png"};
const editor::PreviewImage kJpeg{"/9j/4AAQ", "image/jpeg"};
const editor::PreviewImage kWebp{"UklGRg==", "image/webp"};

struct Case {
  const char* what;
  editor::EditorReply reply;
  bool allow_images;
  // Compared byte for byte, so a change in key order or spacing fails just like a wrong value.
  const char* expected;  // the whole tool result as JSON text
};

class ToolResultTable : public ::testing::TestWithParam<Case> {};

TEST_P(ToolResultTable, MakesTheToolResult) {
  const auto& c = GetParam();
  EXPECT_EQ(json_text(tool_result(c.reply, c.allow_images)), c.expected) << c.what;
}

// The text item is JSON inside a JSON string, which is why its quotes are escaped.
// structuredContent appears only when a successful reply's data is an object; arrays, strings and
// null give text alone. An accepted image follows the text item. Without the allowance, with two
// images or with another media type, the whole reply turns into an error and its data is left out.
// A failed reply shows only its error, or a stock message when that is null.
INSTANTIATE_TEST_SUITE_P(
    Replies, ToolResultTable,
    ::testing::Values(
        Case{
            "object data: sorted text, structured content", reply(true, R"({"b":1,"a":2})"), false,
            R"({"content":[{"text":"{\"a\":2,\"b\":1}","type":"text"}],"isError":false,"structuredContent":{"a":2,"b":1}})"},
        Case{
            "nested objects are sorted at every level",
            reply(true, R"({"z":{"y":[{"d":1,"c":2}],"x":null}})"), false,
            R"({"content":[{"text":"{\"z\":{\"x\":null,\"y\":[{\"c\":2,\"d\":1}]}}","type":"text"}],"isError":false,"structuredContent":{"z":{"x":null,"y":[{"c":2,"d":1}]}}})"},
        Case{"array data: text only", reply(true, "[3,1,2]"), false,
             R"({"content":[{"text":"[3,1,2]","type":"text"}],"isError":false})"},
        Case{"no data renders null", reply(true, ""), false,
             R"({"content":[{"text":"null","type":"text"}],"isError":false})"},
        Case{"string data keeps its quotes", reply(true, R"("done")"), false,
             R"({"content":[{"text":"\"done\"","type":"text"}],"isError":false})"},
        Case{
            "numbers are written as the editor writes them",
            reply(true, "[1.5,100,1e21,0.000001,1e-7,-0.0]"), false,
            R"({"content":[{"text":"[1.5,100,1e+21,0.000001,1e-7,0]","type":"text"}],"isError":false})"},
        Case{
            "one jpeg with the allowance", reply(true, R"({"w":1})", "null", {kJpeg}), true,
            R"({"content":[{"text":"{\"w\":1}","type":"text"},{"data":"/9j/4AAQ","mimeType":"image/jpeg","type":"image"}],"isError":false,"structuredContent":{"w":1}})"},
        Case{
            "one png with the allowance", reply(true, "{}", "null", {kPng}), true,
            R"({"content":[{"text":"{}","type":"text"},{"data":"iVBORw0KGgo=","mimeType":"image/png","type":"image"}],"isError":false,"structuredContent":{}})"},
        Case{
            "an image without the allowance", reply(true, "{}", "null", {kPng}), false,
            R"({"content":[{"text":"MCP only returns images for preview capture. Export files from the editor.","type":"text"}],"isError":true})"},
        Case{
            "two images", reply(true, "{}", "null", {kPng, kPng}), true,
            R"({"content":[{"text":"MCP only returns images for preview capture. Export files from the editor.","type":"text"}],"isError":true})"},
        Case{
            "another media type", reply(true, "{}", "null", {kWebp}), true,
            R"({"content":[{"text":"MCP only returns images for preview capture. Export files from the editor.","type":"text"}],"isError":true})"},
        Case{
            "failure with a coded error",
            reply(false, "", R"({"message":"m","code":"INVALID_INPUT"})"), false,
            R"({"content":[{"text":"{\"code\":\"INVALID_INPUT\",\"message\":\"m\"}","type":"text"}],"isError":true})"},
        Case{
            "failure without an error", reply(false, ""), false,
            R"({"content":[{"text":"{\"message\":\"The editor could not finish the operation.\"}","type":"text"}],"isError":true})"},
        Case{"failure whose error is a string", reply(false, "", R"("broken")"), false,
             R"({"content":[{"text":"\"broken\"","type":"text"}],"isError":true})"},
        Case{"failure ignores data and images",
             reply(false, R"({"a":1})", R"({"code":"X"})", {kPng}), true,
             R"({"content":[{"text":"{\"code\":\"X\"}","type":"text"}],"isError":true})"}));

struct AllowanceCase {
  bool marked;  // the catalogue marks the tool as returning images
  const char* input;
  bool allowed;
};

class ImageAllowance : public ::testing::TestWithParam<AllowanceCase> {};

TEST_P(ImageAllowance, OnlyCaptureOfAMarkedTool) {
  const auto& c = GetParam();
  EXPECT_EQ(allows_images(c.marked, json::parse(c.input)), c.allowed) << c.marked << " " << c.input;
}

// The action must be exactly the string "capture" in an object: other case, a trailing space, an
// array holding the word, or a bare array are all refused. Extra fields such as frame do no harm,
// and an unmarked tool is refused even with the right action.
INSTANTIATE_TEST_SUITE_P(Calls, ImageAllowance,
                         ::testing::Values(AllowanceCase{true, R"({"action":"capture"})", true},
                                           AllowanceCase{true, R"({"action":"capture","frame":3})",
                                                         true},
                                           AllowanceCase{true, R"({"action":"Capture"})", false},
                                           AllowanceCase{true, R"({"action":"capture "})", false},
                                           AllowanceCase{true, R"({"action":"show"})", false},
                                           AllowanceCase{true, R"({})", false},
                                           AllowanceCase{true, R"({"action":["capture"]})", false},
                                           AllowanceCase{true, R"(["capture"])", false},
                                           AllowanceCase{false, R"({"action":"capture"})", false}));

TEST(JsonText, KeysInByteOrderNotLocaleOrder) {
  // Upper case sorts before lower case, and bytes above 0x7f after everything ASCII.
  auto v = json::parse(R"({"b":1,"B":2,"\u00e9":3,"a":4,"":5})");
  // The empty key comes first, then B (0x42), a (0x61) and b (0x62). The é is two bytes in UTF-8,
  // starting with 0xc3, so it comes last, and it is written raw and not as an escape.
  EXPECT_EQ(json_text(v), "{\"\":5,\"B\":2,\"a\":4,\"b\":1,\"\xc3\xa9\":3}");
}

// Each text goes through parse_json to a double and back, so reading and writing must both be
// exact. 5e-324 is the smallest positive double, where the spacing between neighbours is as large
// as the value itself.
TEST(JsonText, NumbersPassThroughUnchanged) {
  // Shortest texts that read back to the same double; Boost.JSON's own reading is one unit in the
  // last place off for some of them (found by the fuzz target).
  for (const char* text : {"1.7976931348623157", "1.2345678901234123e+53", "0.30000000000000004",
                           "5e-324", "12345.678901234567", "-2.2250738585072014e-308"}) {
    auto v = parse_json(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(json_text(*v), text);
  }
}

// 9007199254740993 is 2^53 + 1, which a double would turn into 9007199254740992. The next two are
// the lowest signed and the highest unsigned 64-bit values, so both integer kinds have to survive.
TEST(JsonText, IntegersKeepEveryDigit) {
  // Request ids come back exactly as the agent sent them, beyond a double's 53 bits too.
  for (const char* text : {"9007199254740993", "-9223372036854775808", "18446744073709551615",
                           "[0,-1,123456789012]"}) {
    auto v = parse_json(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(json_text(*v), text);
  }
}

TEST(JsonText, WritesWhatJavaScriptWrites) {
  struct Case {
    json::value value;
    const char* expected;  // JSON.stringify's text for the same value
  };
  // Exponents begin at 1e21, so 123456789012345680000, just below that, is written in full.
  // Infinity and NaN have no JSON form and become null; they are built as values because no JSON
  // text could express them. DEL, U+2028 and the emoji pass through raw, while 0x1f, being below
  // 0x20, is escaped.
  const Case cases[] = {
      {json::value(1e21), "1e+21"},
      {json::value(123456789012345680000.0), "123456789012345680000"},
      {json::value(-1.5e-7), "-1.5e-7"},
      {json::value(0.1 + 0.2), "0.30000000000000004"},
      {json::value(std::numeric_limits<double>::infinity()), "null"},
      {json::value(std::nan("")), "null"},
      {json::string("\x7f \xe2\x80\xa8 \xf0\x9f\x8e\x9e"),
       "\"\x7f \xe2\x80\xa8 \xf0\x9f\x8e\x9e\""},
      {json::string("tab\there\x1f"), R"("tab\there\u001f")"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_text(c.value), c.expected) << c.expected;
}

TEST(JsonText, EscapesControlCharacters) {
  json::value v = json::string("a\"b\\c\n\x01");
  EXPECT_EQ(json_text(v), R"("a\"b\\c\n\u0001")");
}

// 300 levels go far beyond Boost.JSON's default depth of 32 and must still parse, while 5000 must
// be refused, so the limit lies somewhere between. Refusal is an empty optional and not an
// exception, and it also covers input that is cut short or has text after the value.
TEST(JsonText, ParsesDeepButBoundedNesting) {
  std::string deep(300, '[');
  deep += std::string(300, ']');
  EXPECT_TRUE(parse_json(deep).has_value());
  std::string too_deep(5000, '[');
  too_deep += std::string(5000, ']');
  EXPECT_FALSE(parse_json(too_deep).has_value());
  EXPECT_FALSE(parse_json("{\"a\":").has_value());
  EXPECT_FALSE(parse_json("{} x").has_value());
}

}  // namespace
}  // namespace qm::mcp
