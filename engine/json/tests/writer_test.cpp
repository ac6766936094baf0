// The writer must give JSON.stringify's exact text. Expected texts here are
// what JavaScript prints for the same values; json_crosscheck (CTest, Node)
// checks far more cases against a live JavaScript engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "engine/json/node.h"
#include "engine/json/value.h"

namespace qm::json {
namespace {

struct NumberCase {
  double value;
  const char* text;
};

TEST(Writer, NumbersAsJavaScriptWritesThem) {
  // JSON has no text for infinities or NaN, so they are expected as null, while minus zero loses
  // its sign.
  const double inf = std::numeric_limits<double>::infinity();
  const NumberCase cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-1, "-1"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {123.456, "123.456"},
      {0.833, "0.833"},
      {4.35, "4.35"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3, "0.3333333333333333"},
      {2.0 / 3, "0.6666666666666666"},
      {1.0000000000000002, "1.0000000000000002"},
      {12345678.9, "12345678.9"},
      {2147483648.0, "2147483648"},
      {1e15, "1000000000000000"},
      {1e16, "10000000000000000"},
      {9007199254740992.0, "9007199254740992"},
      {9007199254740994.0, "9007199254740994"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {999999999999999900000.0, "999999999999999900000"},
      {1e21, "1e+21"},
      {1.2e21, "1.2e+21"},
      {-1.5e300, "-1.5e+300"},
      {1e301, "1e+301"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.000001, "0.000001"},
      {0.0000015, "0.0000015"},
      {0.000025, "0.000025"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {123e-20, "1.23e-18"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {5e-324, "5e-324"},
      {-5e-324, "-5e-324"},
      {1.5e-323, "1.5e-323"},
      {std::nan(""), "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  for (const NumberCase& c : cases) {
    std::string out;
    // The same number is written directly and through a Value, so storing it must not change its
    // text.
    write_number(out, c.value);
    EXPECT_EQ(out, c.text) << "for " << c.text;
    EXPECT_EQ(write(Value(c.value)), c.text);
  }
}

struct StringCase {
  // A std::string rather than a pointer, since one case is a single NUL byte given with its
  // length.
  std::string value;
  const char* text;
};

TEST(Writer, StringsEscapedAsJavaScriptDoes) {
  const StringCase cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b", R"("a\"b")"},
      {"back\\slash", R"("back\\slash")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x01\x1f", R"("\u0001\u001f")"},
      {"\x0b", R"("\u000b")"},
      {"\x7f", "\"\x7f\""},                // DEL is not escaped
      {"a/b", R"("a/b")"},                 // nor is the solidus
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},  // non-ASCII stays literal
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""},  // U+2028 literal, like JSON.stringify
      {"\xED\xA0\x80", R"("\ud800")"},       // lone surrogates are escaped
      {"x\xED\xBF\xBFy", R"("x\udfffy")"},
      {"\xFF", "\"\xEF\xBF\xBD\""},  // not UTF-8: the replacement character
      {"\xC3", "\"\xEF\xBF\xBD\""},
  };
  // Two kinds of odd input are told apart: a surrogate in its three-byte form comes out as an
  // escape, while bytes that are no UTF-8 at all become U+FFFD.
  for (const StringCase& c : cases) EXPECT_EQ(write(Value(c.value)), c.text) << "for " << c.text;
}

TEST(Writer, CompactAndIndentedLayout) {
  Value v = Value::object({{"a", Value::array({1, Value::array(), Value::object()})},
                           {"b", Value::object({{"c", nullptr}, {"d", true}, {"e", false}})},
                           {"s", "x"}});
  EXPECT_EQ(write(v), R"({"a":[1,[],{}],"b":{"c":null,"d":true,"e":false},"s":"x"})");
  // Indentation puts each element and member on its own line and a space after the colon, but an
  // empty container stays on one line as a bare pair of brackets.
  EXPECT_EQ(v.dump(2),
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    [],\n"
            "    {}\n"
            "  ],\n"
            "  \"b\": {\n"
            "    \"c\": null,\n"
            "    \"d\": true,\n"
            "    \"e\": false\n"
            "  },\n"
            "  \"s\": \"x\"\n"
            "}");
  EXPECT_EQ(Value::array().dump(2), "[]");
  EXPECT_EQ(Value::object().dump(2), "{}");
  EXPECT_EQ(Value(3).dump(2), "3");
}

// Order is by byte value: B is 0x42, a is 0x61, b is 0x62 and the accented letter starts with
// 0xC3. The option reaches nested objects too, where Z, 0x5A, goes before z.
TEST(Writer, SortedKeysByBytes) {
  Value v = Value::object(
      {{"b", 1}, {"a", Value::object({{"z", 1}, {"Z", 2}})}, {"\xC3\xA9", 3}, {"B", 4}});
  WriteOptions o;
  o.sort_keys = true;
  EXPECT_EQ(write(v, o), "{\"B\":4,\"a\":{\"Z\":2,\"z\":1},\"b\":1,\"\xC3\xA9\":3}");
  // Without the option members come out in the order they were added, which also shows that the
  // sorted write left the value alone.
  EXPECT_EQ(write(v), "{\"b\":1,\"a\":{\"z\":1,\"Z\":2},\"\xC3\xA9\":3,\"B\":4}");
}

TEST(Writer, VeryDeepTreeIsWrittenWithoutRecursion) {
  const int depth = 200000;
  Value v = Value::array();
  for (int i = 0; i < depth; ++i) v = Value::array({v});
  std::string text = write(v);
  // There is the innermost array plus one for each round, and each adds two brackets: 2 * 200001 =
  // 400002 characters.
  ASSERT_EQ(text.size(), static_cast<std::size_t>(2 * (depth + 1)));
  EXPECT_EQ(text.substr(0, 3), "[[[");
  EXPECT_EQ(text.substr(text.size() - 3), "]]]");
  // Deep equality walks without recursion too.
  Value w = Value::array();
  for (int i = 0; i < depth; ++i) w = Value::array({w});
  // The two trees were built apart and share no array node, so equality cannot stop at the top and
  // has to walk down all the levels.
  EXPECT_FALSE(v.identical(w));
  EXPECT_TRUE(v == w);
  // Differs from the others only at the very bottom, where the innermost array has one element and
  // theirs is empty.
  Value x = Value::array({1});
  for (int i = 0; i < depth; ++i) x = Value::array({x});
  EXPECT_FALSE(v == x);
}

}  // namespace
}  // namespace qm::json
