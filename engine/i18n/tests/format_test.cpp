// Placeholders must fill exactly as the editor page fills them: the expected
// texts below are what its formatMessage() returns for the same inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/i18n/catalogue.h"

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

INSTANTIATE_TEST_SUITE_P(
    Placeholders, FormatMessage,
    ::testing::Values(
        // No values at all: the text comes back as written, placeholders included.
        Case{"已删除 {0}，可撤销", {}, "已删除 {0}，可撤销"},
        // A list whose value is missing fills nothing in its place.
        Case{"已删除 {0}，可撤销", {MessageValue()}, "已删除 ，可撤销"},
        Case{"已删除 {0}，可撤销", {std::nullopt}, "已删除 ，可撤销"},
        Case{"{1} before {0}", {"a", "b"}, "b before a"},
        Case{"{0}{0}", {"x"}, "xx"},
        Case{"{2}", {"a"}, ""},
        Case{"{01}", {"a", "b"}, "b"},
        Case{"{99999999999999999999999}", {"a"}, ""},
        Case{"{{0}}", {"a"}, "{a}"},
        Case{"{12{0}", {"a"}, "{12a"},
        Case{"{0", {"a"}, "{0"},
        Case{"{}", {"a"}, "{}"},
        Case{"{-1}", {"a"}, "{-1}"},
        Case{"{ 0}", {"a"}, "{ 0}"},
        Case{"trailing {", {"a"}, "trailing {"},
        // One pass: a value that looks like a placeholder stays as it is.
        Case{"{0}", {"{1}", "b"}, "{1}"},
        Case{"图层 {0}", {std::string("形状")}, "图层 形状"}));

INSTANTIATE_TEST_SUITE_P(
    Numbers, FormatMessage,
    ::testing::Values(Case{"{0}", {1.5}, "1.5"},
                      Case{"{0}", {0.1 + 0.2}, "0.30000000000000004"},
                      Case{"{0}", {1e21}, "1e+21"},
                      Case{"{0}", {1e-7}, "1e-7"},
                      Case{"{0}", {-0.0}, "0"},
                      Case{"{0}", {kNaN}, "NaN"},
                      Case{"{0}", {-kInf}, "-Infinity"},
                      Case{"{0}", {kInf}, "Infinity"},
                      Case{"{0}", {123456789}, "123456789"},
                      Case{"{0}", {std::size_t{42}}, "42"},
                      Case{"{0} · {1}", {-3, 2.25f}, "-3 · 2.25"},
                      Case{"{0}", {true}, "true"},
                      Case{"{0}", {false}, "false"}));

TEST(MessageValue, MissingIsDistinctFromEmpty) {
  EXPECT_TRUE(MessageValue().missing());
  EXPECT_FALSE(MessageValue("").missing());
  EXPECT_EQ(MessageValue(7).text(), "7");
}

}  // namespace
