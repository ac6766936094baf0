#include "mcp/authorize.h"

#include <gtest/gtest.h>

namespace qm::mcp {
namespace {
namespace http = boost::beast::http;

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

struct Case {
  const char* what;
  std::string head;  // header lines after the request line, each ended by CRLF
  std::optional<http::status> expected;
};

std::string head_with(std::string lines) { return "POST /mcp HTTP/1.1\r\n" + lines + "\r\n"; }

const std::string kHost = "Host: 127.0.0.1:17845\r\n";
const std::string kBearer = std::string("Authorization: Bearer ") + kToken + "\r\n";

class AuthorizationTable : public ::testing::TestWithParam<Case> {};

TEST_P(AuthorizationTable, JudgesTheRequest) {
  const auto& c = GetParam();
  auto gate = Authorization::for_token(kToken);
  auto got = authorize(gate, head_with(c.head));
  EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.what;
  if (got && c.expected) {
    EXPECT_EQ(*got, *c.expected) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, AuthorizationTable,
    ::testing::Values(
        Case{"correct request passes", kHost + kBearer, std::nullopt},
        Case{"header names in any case",
             "HOST: 127.0.0.1:17845\r\nauthorization: Bearer " + std::string(kToken) + "\r\n",
             std::nullopt},
        Case{"scheme word in lower case", kHost + "Authorization: bearer " + kToken + "\r\n",
             http::status::unauthorized},
        Case{"two spaces after the scheme", kHost + "Authorization: Bearer  " + kToken + "\r\n",
             http::status::unauthorized},
        Case{"trailing space", kHost + "Authorization: Bearer " + kToken + " \r\n",
             http::status::unauthorized},
        Case{"another token", kHost + "Authorization: Bearer 0123456789abcdef0123456789abcdee\r\n",
             http::status::unauthorized},
        Case{"token prefix only", kHost + "Authorization: Bearer 0123456789abcdef\r\n",
             http::status::unauthorized},
        Case{"no credential", kHost, http::status::unauthorized},
        Case{"credential with a control byte",
             kHost + "Authorization: Bearer \x01" + kToken + "\r\n", http::status::unauthorized},
        Case{"first of two credentials decides (good first)",
             kHost + kBearer + "Authorization: Bearer nope\r\n", std::nullopt},
        Case{"first of two credentials decides (bad first)",
             kHost + "Authorization: Bearer nope\r\n" + kBearer, http::status::unauthorized},
        Case{"any origin, even empty", kHost + "Origin: \r\n" + kBearer, http::status::forbidden},
        Case{"origin null", kHost + "Origin: null\r\n" + kBearer, http::status::forbidden},
        Case{"origin of the endpoint itself",
             kHost + "Origin: http://127.0.0.1:17845\r\n" + kBearer, http::status::forbidden},
        Case{"localhost with the port", "Host: localhost:17845\r\n" + kBearer,
             http::status::forbidden},
        Case{"address without the port", "Host: 127.0.0.1\r\n" + kBearer, http::status::forbidden},
        Case{"no host", kBearer, http::status::forbidden},
        Case{"host with a control byte", "Host: 127.0.0.1:17845\x7f\r\n" + kBearer,
             http::status::forbidden},
        Case{"first of two hosts decides", "Host: evil.example\r\n" + kHost + kBearer,
             http::status::forbidden},
        Case{"wrong host and wrong token: host first", "Host: evil.example\r\nAuthorization: x\r\n",
             http::status::forbidden},
        Case{"origin and wrong token: origin first", kHost + "Origin: https://a.example\r\n",
             http::status::forbidden}));

TEST(Authorization, ConstantTimeComparisonNeedsEqualLengthAndBytes) {
  EXPECT_TRUE(equal_in_constant_time("Bearer abc", "Bearer abc"));
  EXPECT_FALSE(equal_in_constant_time("Bearer abc", "Bearer abd"));
  EXPECT_FALSE(equal_in_constant_time("Bearer abc", "Bearer ab"));
  EXPECT_FALSE(equal_in_constant_time("", "x"));
  EXPECT_TRUE(equal_in_constant_time("", ""));
}

TEST(Authorization, ReadsHeaderValuesFromTheRawHead) {
  std::string head = "GET / HTTP/1.1\r\nX-A:  padded \r\nx-b:v\r\n\r\nX-C: body\r\n";
  EXPECT_EQ(first_header_value(head, "x-a"), "padded ");
  EXPECT_EQ(first_header_value(head, "X-B"), "v");
  EXPECT_EQ(first_header_value(head, "x-c"), std::nullopt) << "nothing after the blank line";
  EXPECT_EQ(first_header_value(head, "x"), std::nullopt);
}

}  // namespace
}  // namespace qm::mcp
