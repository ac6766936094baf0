/*
 * Feeds JSON text to parse and checks both ways it can end. Rejected input must yield an exact
 * message, a line, a column and a byte offset; accepted input is turned back into text with write
 * and compared with what JavaScript would print, so those cases cover reader and writer together.
 * Tables of cases drive the first and third tests. The others build large, deep, repeated or
 * cut-off input in code to probe limits that a short literal cannot reach.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/json/value.h"

namespace qm::json {
namespace {

struct Refusal {
  // Filled from a literal, so a text ends at its first NUL byte; other control and non-UTF-8 bytes
  // can be given as hex escapes.
  std::string text;
  const char* message;  // the message up to the position
  std::size_t line, column;
};

// The position is where reading had to stop, which is not always where the mistake began. For
// "[1,2,]" it is column 6, the closing bracket, not the comma at column 5. With a space before the
// brace, as in the third trailing comma case, the column moves on with the brace to 9.
TEST(Reader, RefusesWhatJsonRefusesWithPosition) {
  const Refusal cases[] = {
      {"", "Unexpected end of JSON input", 1, 1},
      {"   ", "Unexpected end of JSON input", 1, 4},
      {"[1,2,]", "Trailing comma is not allowed in JSON", 1, 6},
      {"{\"a\":1,}", "Trailing comma is not allowed in JSON", 1, 8},
      {"{\"a\":1, }", "Trailing comma is not allowed in JSON", 1, 9},
      {"// note\n1", "Comments are not allowed in JSON", 1, 1},
      {"[1 /* x */]", "Comments are not allowed in JSON", 1, 4},
      {"{\"a\" /* x */: 1}", "Comments are not allowed in JSON", 1, 6},
      {"NaN", "NaN is not a JSON value", 1, 1},
      {"[Infinity]", "Infinity is not a JSON value", 1, 2},
      {"-Infinity", "Infinity is not a JSON value", 1, 1},
      {"01", "Numbers cannot have leading zeros", 1, 1},
      {"[-01]", "Numbers cannot have leading zeros", 1, 2},
      {"-", "Unexpected end of JSON input", 1, 2},
      {"-x", "No digit after the minus sign", 1, 2},
      {"+1", "Unexpected character '+'", 1, 1},
      {".5", "Unexpected character '.'", 1, 1},
      {"1.", "Unexpected end of JSON input", 1, 3},
      {"1.e5", "Expected a digit after the decimal point", 1, 3},
      {"1e", "Unexpected end of JSON input", 1, 3},
      {"1e+x", "Expected a digit in the exponent", 1, 4},
      {"\"a\tb\"", "Unescaped control character U+0009 in string", 1, 3},
      {"\"a\nb\"", "Unescaped control character U+000A in string", 1, 3},
      {"\"\\x\"", "Invalid escape sequence '\\x' in string", 1, 2},
      {"\"\\u12G4\"", "Invalid Unicode escape sequence in string", 1, 6},
      {"\"\\u12", "Unexpected end of JSON input", 1, 6},
      {"\"abc", "Unterminated string", 1, 5},
      {"{'a':1}", "Strings must use double quotes", 1, 2},
      {"['a']", "Strings must use double quotes", 1, 2},
      {"{a:1}", "Expected a property name in double quotes, found 'a'", 1, 2},
      {"{\"a\" 1}", "Expected ':' after property name, found '1'", 1, 6},
      {"[1 2]", "Expected ',' or ']' after array element, found '2'", 1, 4},
      {"{\"a\":1 \"b\":2}", "Expected ',' or '}' after property value in object, found '\"'", 1, 8},
      {"[1}", "Expected ',' or ']' after array element, found '}'", 1, 3},
      {"tru", "Unexpected end of JSON input", 1, 4},
      {"trux", "Unexpected character 'x'", 1, 4},
      {"nul", "Unexpected end of JSON input", 1, 4},
      {"True", "Unexpected character 'T'", 1, 1},
      {"[1]x", "Unexpected non-whitespace character after JSON", 1, 4},
      {"1 2", "Unexpected non-whitespace character after JSON", 1, 3},
      {"{\n  \"a\": 1,\n  \"b\": ]\n}", "Unexpected character ']'", 3, 8},
      {"[\"\xC3\xA9\", x]", "Unexpected character 'x'", 1, 7},
      {"\xC2\xA0"
       "1",
       "Unexpected character U+00A0", 1, 1},
      {"\x01", "Unexpected character U+0001", 1, 1},
      {"\xFF", "Unexpected character byte 0xFF", 1, 1},
      {"[\f1]", "Unexpected character U+000C", 1, 2},
  };
  for (const Refusal& c : cases) {
    ParseResult r = parse(c.text);
    // ASSERT leaves the test here if the text was accepted, because the checks below read r.error,
    // which is set only for a failed parse. The EXPECT checks let the remaining cases run.
    ASSERT_FALSE(r.ok()) << "accepted: " << c.text;
    EXPECT_EQ(r.error->message, std::string(c.message) + " at line " + std::to_string(c.line) +
                                    ", column " + std::to_string(c.column))
        << "for: " << c.text;
    EXPECT_EQ(r.error->line, c.line) << c.text;
    EXPECT_EQ(r.error->column, c.column) << c.text;
    // Elements read before the error are not handed out: a failed parse leaves the value null.
    EXPECT_TRUE(r.value.is_null());
  }
}

// Offset and column differ in base and in unit, so this text with a two-byte character checks the
// offset by itself.
TEST(Reader, ErrorOffsetIsInBytes) {
  ParseResult r = parse("[\"\xC3\xA9\", x]");
  ASSERT_FALSE(r.ok());
  // The bytes before x are the bracket, a quote, two for the accented letter, a quote, a comma and
  // a space: 7. The column is also 7, but by another count: the letter counts once and counting
  // starts at 1.
  EXPECT_EQ(r.error->offset, 7u);
}

struct Accepted {
  std::string text;
  std::string compact;  // JSON.stringify(JSON.parse(text))
};

// Each text is parsed and written again, so the table shows what the round trip loses.
// 9007199254740993 is 2^53 + 1, which a double cannot hold, and comes back ending in 992. 1e400
// overflows to infinity, which is written as null, and -0 is written as 0.
TEST(Reader, AcceptsAndNormalisesLikeJsonParse) {
  const Accepted cases[] = {
      {" \t\r\n1 \n", "1"},
      {"1E2", "100"},
      {"1e+2", "100"},
      {"0.1e1", "1"},
      {"-0", "0"},
      {"-0.0e5", "0"},
      {"1.50", "1.5"},
      {"1e400", "null"},
      {"-1e400", "null"},
      {"1e-400", "0"},
      {"123456789012345678901234567890", "1.2345678901234568e+29"},
      {"0.1234567890123456789", "0.12345678901234568"},
      {"9007199254740993", "9007199254740992"},
      {"2.2250738585072011e-308", "2.225073858507201e-308"},
      // Short decimals keep the digits they were read with; every layout rule
      // must still give JSON.stringify's form.
      {"[1.50,100e-2,12e20,120e19,0.0000015,15e-8,-2.50e1,1e-7,1E-6,123456789012345,0.1e-5,5e-22,"
       "9e21]",
       "[1.5,1,1.2e+21,1.2e+21,0.0000015,1.5e-7,-25,1e-7,0.000001,123456789012345,0.000001,5e-22,"
       "9e+21]"},
      {"[0.833333333333333,999999999999999,9999999999999999,1e-16,1.5e-17,-0.000123456789012345,"
       "123456789012345e-16,562949953421311.5]",
       "[0.833333333333333,999999999999999,10000000000000000,1e-16,1.5e-17,-0.000123456789012345,0."
       "0123456789012345,562949953421311.5]"},
      {"[100000000000000000000,1000000000000000000000,281474976710655,281474976710656,0.000123e3]",
       "[100000000000000000000,1e+21,281474976710655,281474976710656,0.123]"},
      {"\"\\u0041\\/\\\"\"", "\"A/\\\"\""},
      {"\"\\ud83d\\ude00\"", "\"\xF0\x9F\x98\x80\""},
      {"\"\\uD83D\\uDE00\"", "\"\xF0\x9F\x98\x80\""},
      {"\"\\ud800\"", "\"\\ud800\""},
      {"\"\\udc00\\ud800\"", "\"\\udc00\\ud800\""},
      {"\"\\ud800x\"", "\"\\ud800x\""},
      {"\"\\ud800\\n\"", "\"\\ud800\\n\""},
      {"\"\\u0000\"", "\"\\u0000\""},
      {"\"\xED\xA0\x80\"",
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // raw surrogate bytes are not UTF-8
      {"\"a\xFF"
       "b\"",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\"\xE2\x82\"", "\"\xEF\xBF\xBD\""},
      {"\xEF\xBB\xBF{\"a\":1}", "{\"a\":1}"},  // byte order mark
      {"{\"a\":1,\"b\":2,\"a\":3}", "{\"a\":3,\"b\":2}"},
      {"{\"\":1}", "{\"\":1}"},
      {"[[],{},[[]],{\"x\":{}}]", "[[],{},[[]],{\"x\":{}}]"},
      {"[true,false,null]", "[true,false,null]"},
  };
  for (const Accepted& c : cases) {
    ParseResult r = parse(c.text);
    // The streamed message is evaluated only when the assertion fails, so r.error is not read for
    // a text that parsed.
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error->message;
    EXPECT_EQ(write(r.value), c.compact) << "for: " << c.text;
  }
}

// Repeats two keys after a hundred distinct ones, so the duplicates must be found in an object too
// big for the short cases above to stand in for.
TEST(Reader, DuplicateKeysInBigObjectsLastWinsFirstPosition) {
  std::string text = "{";
  // Leaves a comma after the last pair, which the two repeated keys appended next need.
  for (int i = 0; i < 100; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"k7\":\"last\",\"k0\":[]}";
  ParseResult r = parse(text);
  ASSERT_TRUE(r.ok());
  // 102 pairs were written, but the two repeats merge into members that exist already.
  ASSERT_EQ(r.value.size(), 100u);
  // The repeated key stays at index 7, where it first appeared, although its value is now the
  // later one.
  EXPECT_EQ(r.value.member(7).name(), "k7");
  EXPECT_EQ(r.value["k7"].as_string(), "last");
  EXPECT_TRUE(r.value["k0"].is_array());
  EXPECT_EQ(r.value.member(0).name(), "k0");
  // The untouched keys must keep their numbers; k0 and k7 are left out because their values were
  // replaced.
  for (int i = 1; i < 100; ++i)
    if (i != 7) {
      EXPECT_EQ(r.value["k" + std::to_string(i)].as_number(), i);
    }
}

// Checks the default limit from both sides, then that an option can lower it. The limit counts
// open containers, so a number inside the innermost array adds no level.
TEST(Reader, NestingLimit) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  ParseResult ok = parse(nested(10000));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(write(ok.value), nested(10000));

  // One bracket too many is reported at that bracket: the 10001st character, hence column 10001.
  ParseResult deep = parse(nested(10001));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error->message, "Nesting deeper than 10000 levels at line 1, column 10001");

  std::string objects;
  for (int i = 0; i < 20000; ++i) objects += "{\"a\":";
  ParseResult obj = parse(objects);
  ASSERT_FALSE(obj.ok());
  // Each opening is 5 bytes long, so 10000 permitted levels take 50000 bytes and the next brace
  // sits at that offset. The text is also cut off at its end, but the depth error comes first.
  EXPECT_EQ(obj.error->offset, 10000u * 5);

  ParseOptions tight;
  tight.max_depth = 3;
  EXPECT_TRUE(parse("[[[1]]]", tight).ok());
  EXPECT_FALSE(parse("[[[[1]]]]", tight).ok());
}

TEST(Reader, LargeInputWithLongStringsAndArrays) {
  std::string text = "[";
  for (int i = 0; i < 200000; ++i) {
    if (i) text += ',';
    // Steps of a quarter have an exact binary form and to_string prints six decimals, so the
    // values read back can be compared without a tolerance.
    text += std::to_string(i * 0.25);
  }
  text += ",\"" + std::string(1 << 20, 'x') + "\"]";
  ParseResult r = parse(text);
  ASSERT_TRUE(r.ok());
  // 200000 numbers and the one long string after them.
  ASSERT_EQ(r.value.size(), 200001u);
  EXPECT_EQ(r.value[199999].as_number(), 199999 * 0.25);
  EXPECT_EQ(r.value[200000].as_string().size(), 1u << 20);
}

// The outer object closes with the very last byte, so no shorter prefix is a whole document.
// Cutting at each length from 0 stops the reader inside names, escapes, numbers and literals in
// turn.
TEST(Reader, TruncatedInputsFailCleanly) {
  const std::string text =
      R"({"v":"5.12.2","layers":[{"ty":4,"nm":"caf\u00e9 \ud83d\ude00","ks":{"p":{"a":0,"k":[1.5,-2e3,0]}}}],"x":[true,false,null]})";
  ASSERT_TRUE(parse(text).ok());
  for (std::size_t n = 0; n < text.size(); ++n) {
    ParseResult r = parse(std::string_view(text).substr(0, n));
    ASSERT_FALSE(r.ok()) << n;
    // An error may point at the end of the input, but not past it.
    EXPECT_LE(r.error->offset, n);
  }
}

}  // namespace
}  // namespace qm::json
