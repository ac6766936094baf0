// Placeholders must fill exactly as the editor page fills them: every expected
// text here is what its formatMessage() returns for the same inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "engine/i18n/catalogue.h"
#include "engine/json/value.h"

namespace {

using qm::i18n::format_message;
using qm::i18n::MessageValue;

struct Case {
  const char* text;
  std::vector<MessageValue> values;
  const char* expected;
};

class FormatMessage : public ::testing::TestWithParam<Case> {};

TEST_P(FormatMessage, FillsLikeThePage) {
  const Case& c = GetParam();
  EXPECT_EQ(format_message(c.text, c.values), c.expected);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The cases the page's own tests run through its formatMessage() as well, so
// both sides are held to the same expected texts.
TEST(FormatMessage, SharedCasesWithThePage) {
  std::ifstream in(std::string(QM_SOURCE_DIR) + "/engine/i18n/tests/format_cases.json",
                   std::ios::binary);
  ASSERT_TRUE(in.good());
  std::ostringstream text;
  text << in.rdbuf();
  qm::json::ParseResult cases = qm::json::parse(text.str());
  ASSERT_TRUE(cases.ok());
  ASSERT_GT(cases.value.size(), 10u);
  for (const qm::json::Value& c : cases.value.items()) {
    std::vector<MessageValue> values;
    for (const qm::json::Value& v : c["values"].items()) {
      if (v.is_null())
        values.emplace_back();
      else if (v.is_bool())
        values.emplace_back(v.as_bool());
      else if (v.is_number())
        values.emplace_back(v.as_number());
      else
        values.emplace_back(v.as_string());
    }
    EXPECT_EQ(format_message(c["text"].as_string(), values), c["expected"].as_string()) << c.dump();
  }
}

// Values only C++ callers can pass (JSON has no NaN or infinities, nor a
// missing value distinct from null).
INSTANTIATE_TEST_SUITE_P(
    Placeholders, FormatMessage,
    ::testing::Values(Case{"已删除 {0}，可撤销", {MessageValue()}, "已删除 ，可撤销"},
                      Case{"已删除 {0}，可撤销", {std::nullopt}, "已删除 ，可撤销"},
                      Case{"{0}", {std::string("s")}, "s"}));

INSTANTIATE_TEST_SUITE_P(Numbers, FormatMessage,
                         ::testing::Values(Case{"{0}", {0.1 + 0.2}, "0.30000000000000004"},
                                           Case{"{0}", {-0.0}, "0"}, Case{"{0}", {kNaN}, "NaN"},
                                           Case{"{0}", {-kInf}, "-Infinity"},
                                           Case{"{0}", {kInf}, "Infinity"},
                                           Case{"{0}", {std::size_t{42}}, "42"},
                                           Case{"{0} · {1}", {-3, 2.25f}, "-3 · 2.25"},
                                           Case{"{0}", {1LL << 53}, "9007199254740992"}));

TEST(MessageValue, MissingIsDistinctFromEmpty) {
  EXPECT_TRUE(MessageValue().missing());
  EXPECT_FALSE(MessageValue("").missing());
  EXPECT_EQ(MessageValue(7).text(), "7");
}

}  // namespace
