/*
 * Checks that parse_json reads doubles back exactly as Boost.JSON wrote them, and that malformed,
 * trailing or too deeply nested text gives an empty result instead of a value.
 */
#include "shell/json_read.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <string>

namespace {

TEST(JsonRead, NumbersKeepEveryDigit) {
  // Values a page computes are often 17 significant digits; each must read back to the
  // double that was written, not a neighbour.
  for (double expected : {0.30000000000000004, 1.7976931348623157, 1.2345678901234123e+53,
                          12345.678901234567, 5e-324, -2.2250738585072014e-308}) {
    const std::string text = boost::json::serialize(boost::json::value(expected));
    auto parsed = qm::shell::parse_json("{\"n\":" + text + "}");
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->at("n").as_double(), expected) << text;
  }
  auto literal = qm::shell::parse_json("[12345.678901234567, 7, -3]");
  ASSERT_TRUE(literal);
  EXPECT_EQ(literal->at(0).as_double(), 12345.678901234567);
  // A number written without fraction or exponent is held as an integer; as_double() on it would
  // throw.
  EXPECT_EQ(literal->at(1).as_int64(), 7);
}

TEST(JsonRead, RefusesMalformedTextAndExcessiveNesting) {
  for (const char* text : {"", "{", "[1,]", "{\"a\":1} trailing", "nul"})
    EXPECT_FALSE(qm::shell::parse_json(text)) << text;
  // The nesting limit lies somewhere from 400 up to 599 levels. Both texts are well-formed JSON,
  // so depth alone decides between them.
  const std::string deep = std::string(400, '[') + std::string(400, ']');
  EXPECT_TRUE(qm::shell::parse_json(deep));
  const std::string too_deep = std::string(600, '[') + std::string(600, ']');
  EXPECT_FALSE(qm::shell::parse_json(too_deep));
}

}  // namespace
