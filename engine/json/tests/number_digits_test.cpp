// The engine's own number conversions against the standard library's: the
// shortest digits against to_chars, decimal reading against strtod, on every
// kind of double and on the cases each method has to get exactly right
// (interval ends, powers of two, ties).
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "engine/json/node.h"

namespace qm::json {
namespace {

double fromBits(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// The digits and first-digit exponent of the library's shortest scientific form.
std::string libraryDigits(double d, int& exp10) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string digits;
  const char* p = buf;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  exp10 = p < r.ptr ? std::atoi(std::string(p + 1, static_cast<const char*>(r.ptr)).c_str()) : 0;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return digits;
}

::testing::AssertionResult sameAsLibrary(double d) {
  char digits[24];
  int exp10 = 0;
  int k = detail::shortest_digits(d, digits, exp10);
  int libraryExp = 0;
  std::string expected = libraryDigits(d, libraryExp);
  std::string got(digits, static_cast<std::size_t>(k));
  if (got == expected && exp10 == libraryExp) return ::testing::AssertionSuccess();
  char shown[40];
  std::snprintf(shown, sizeof shown, "%.17g", d);
  return ::testing::AssertionFailure()
         << shown << ": " << got << "e" << exp10 << ", library " << expected << "e" << libraryExp;
}
#define EXPECT_SHORTEST(d)         \
  do {                             \
    ASSERT_TRUE(sameAsLibrary(d)); \
  } while (0)

TEST(NumberDigits, ShortestDigitsMatchToChars) {
  std::mt19937_64 rng(20261220);
  // Every exponent, with random fractions.
  for (int i = 0; i < 2000000; ++i) {
    double d = fromBits(rng() & 0x7FFFFFFFFFFFFFFFull);
    if (std::isfinite(d) && d != 0) EXPECT_SHORTEST(d);
  }
  // Short decimals, the common case in animation files, and their neighbours.
  std::uniform_int_distribution<int> mantissa(1, 9999999), places(0, 12);
  for (int i = 0; i < 300000; ++i) {
    double d = mantissa(rng) / std::pow(10.0, places(rng));
    EXPECT_SHORTEST(d);
    EXPECT_SHORTEST(std::nextafter(d, 0.0));
    EXPECT_SHORTEST(std::nextafter(d, 1e300));
  }
  // Powers of two (the lower neighbour is closer), their neighbours, and
  // powers of ten.
  for (int e = -1074; e <= 1023; ++e) {
    double d = std::ldexp(1.0, e);
    EXPECT_SHORTEST(d);
    if (e > -1074) EXPECT_SHORTEST(std::nextafter(d, 0.0));
    if (e < 1023) EXPECT_SHORTEST(std::nextafter(d, 1e308 * 10));
  }
  for (int e = -323; e <= 308; ++e) {
    double d = std::strtod(("1e" + std::to_string(e)).c_str(), nullptr);
    EXPECT_SHORTEST(d);
    EXPECT_SHORTEST(std::nextafter(d, 0.0));
  }
  // Subnormals and both ends of the range.
  for (std::uint64_t bits = 1; bits < 5000; ++bits) EXPECT_SHORTEST(fromBits(bits));
  EXPECT_SHORTEST(fromBits(0x000FFFFFFFFFFFFFull));
  EXPECT_SHORTEST(fromBits(0x0010000000000000ull));
  EXPECT_SHORTEST(fromBits(0x7FEFFFFFFFFFFFFFull));
  // Whole numbers around 2^53, where the short cut for integers ends.
  for (std::int64_t n = -200; n <= 400; ++n)
    EXPECT_SHORTEST(9007199254740992.0 + static_cast<double>(n));
}

struct DecimalCase {
  std::uint64_t mantissa;
  int exp10;
};

::testing::AssertionResult readsAsStrtod(std::uint64_t mantissa, int exp10) {
  double d = 0;
  if (!detail::decimal_to_double(mantissa, exp10, d)) return ::testing::AssertionSuccess();
  std::string text = std::to_string(mantissa) + "e" + std::to_string(exp10);
  double expected = std::strtod(text.c_str(), nullptr);
  if (d == expected && std::signbit(d) == std::signbit(expected))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << text << " read as " << d << ", strtod " << expected;
}
#define EXPECT_READ(m, e)             \
  do {                                \
    ASSERT_TRUE(readsAsStrtod(m, e)); \
  } while (0)

TEST(NumberDigits, DecimalReadingMatchesStrtod) {
  const DecimalCase cases[] = {
      {0, 0},
      {1, 0},
      {9007199254740993ull, 0},  // a tie between 2^53 and 2^53 + 2: even wins
      {9007199254740995ull, 0},  // a tie rounding up to the even neighbour
      {40670203599266904ull, -14},
      {18446744073709551615ull, 0},
      {18446744073709551615ull, 19},
      {18446744073709551615ull, -21},
      {1, -21},
      {1, 38},
      {3402823669209384634ull, 19},  // near 2^128
      {17976931348623157ull, 292},   // out of range here: the slow path
      {5, -324},
  };
  for (const DecimalCase& c : cases) EXPECT_READ(c.mantissa, c.exp10);
  std::mt19937_64 rng(20261221);
  std::uniform_int_distribution<int> exponent(-24, 40), length(1, 19);
  for (int i = 0; i < 1000000; ++i) {
    std::uint64_t m = rng();
    int digits = length(rng);
    std::uint64_t limit = 1;
    for (int k = 0; k < digits; ++k) limit *= 10;
    EXPECT_READ(digits == 19 ? m % 10000000000000000000ull : m % limit, exponent(rng));
  }
  // Exact ties between two doubles: above 2^54 the midpoints are whole
  // numbers; between 2^50 and 2^53 they have three binary places, which are
  // three decimal places times a power of five.
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t big = (rng() >> 1) | (std::uint64_t(1) << 54);
    int spare = 64 - __builtin_clzll(big) - 53;  // bits below the double's last
    std::uint64_t tie = ((big >> spare) << spare) | (std::uint64_t(1) << (spare - 1));
    EXPECT_READ(tie, 0);
    std::uint64_t c = (rng() >> 11) | (std::uint64_t(1) << 52);  // 53 bits
    // (2c + 1) * 2^-4 = (2c + 1) * 625 / 10^4
    std::uint64_t scaled = (2 * c + 1) * 625;
    if (scaled / 625 == 2 * c + 1) EXPECT_READ(scaled, -4);
  }
  // Every double's own shortest digits read back to it.
  for (int i = 0; i < 500000; ++i) {
    double d = fromBits(rng() & 0x7FFFFFFFFFFFFFFFull);
    if (!std::isfinite(d) || d == 0) continue;
    char digits[24];
    int exp10 = 0;
    int k = detail::shortest_digits(d, digits, exp10);
    std::uint64_t m = 0;
    for (int j = 0; j < k; ++j) m = m * 10 + static_cast<std::uint64_t>(digits[j] - '0');
    double back = 0;
    if (detail::decimal_to_double(m, exp10 - (k - 1), back)) {
      ASSERT_EQ(back, d);
    }
  }
}

}  // namespace
}  // namespace qm::json
