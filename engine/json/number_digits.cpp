// Numbers between doubles and decimal digits without the C library. The
// WebAssembly build's printf and strtod compute in software 128-bit floating
// point and cost microseconds a number, and its standard library has no
// floating-point to_chars or from_chars; a tool result carries hundreds of
// numbers, so both directions are done here in 64- and 128-bit integers.
//
// Writing: the shortest digits that read back as the same double, the closest
// of them when there are several (what JavaScript's Number::toString and
// to_chars choose), by Giulietti's Schubfach method: the double and the ends
// of its rounding interval scaled by one 128-bit power of ten, and at most two
// candidate lengths tried.
#include <cstdint>
#include <cstring>

#include "engine/json/node.h"
#include "engine/json/pow10_table.h"

namespace qm::json::detail {

namespace {

using u128 = unsigned __int128;

// Exact over the ranges used here (checked by make_pow10_table.py).
int floor_log2_pow10(int e) { return (e * 1741647) >> 19; }
int floor_log10_pow2(int e) { return (e * 1262611) >> 22; }
int floor_log10_three_quarters_pow2(int e) { return (e * 1262611 - 524031) >> 22; }

// a * b as 128 bits. WebAssembly has no 64x64 multiply with a 128-bit
// product and the compiler calls a general 128-bit routine for it; four
// 32-bit products are much quicker there (QM_JSON_32BIT_PRODUCTS lets a
// native test build check that form too).
struct U128 {
  std::uint64_t hi, lo;
};
inline U128 multiply(std::uint64_t a, std::uint64_t b) {
#if defined(__wasm__) || defined(QM_JSON_32BIT_PRODUCTS)
  const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFFu)};
#else
  const u128 p = static_cast<u128>(a) * b;
  return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
#endif
}

// The top 64 bits of g * cp with the bits below folded into the lowest bit
// (round to odd). g is at most one unit above the exact power, so a remainder
// of one unit counts as none.
std::uint64_t round_to_odd(const Pow10Significand& g, std::uint64_t cp) {
  const U128 x = multiply(g.lo, cp);
  U128 y = multiply(g.hi, cp);
  y.lo += x.hi;
  y.hi += y.lo < x.hi ? 1 : 0;
  return y.hi | (y.lo > 1 ? 1u : 0u);
}

struct Decimal {
  std::uint64_t digits;  // may end in zeros
  int exponent;          // the value is digits * 10^exponent
};

// A finite double > 0 by its fields.
Decimal to_decimal(std::uint64_t fraction, int biased_exponent) {
  std::uint64_t c;
  int q;
  if (biased_exponent != 0) {
    c = (std::uint64_t(1) << 52) | fraction;
    q = biased_exponent - 1075;
    // A whole number below 2^53 is its own shortest form.
    if (q <= 0 && -q < 53 && (c & ((std::uint64_t(1) << -q) - 1)) == 0) return {c >> -q, 0};
  } else {
    c = fraction;
    q = -1074;
  }
  // The rounding interval, in quarters of 2^q: [cbl, cbr] around cb, its ends
  // included when c is even (a tie reads back to the even neighbour). At a
  // power of two the lower neighbour is half as far.
  const bool even = (c & 1) == 0;
  const bool lower_closer = fraction == 0 && biased_exponent > 1;
  const std::uint64_t cbl = 4 * c - 2 + (lower_closer ? 1 : 0);
  const std::uint64_t cb = 4 * c;
  const std::uint64_t cbr = 4 * c + 2;
  // 10^k is at most the interval's width, so some multiple of 10^k lies in it.
  const int k = lower_closer ? floor_log10_three_quarters_pow2(q) : floor_log10_pow2(q);
  const int h = q + floor_log2_pow10(-k) + 1;
  const Pow10Significand& g = kPow10Significands[-k - kPow10Min];
  const std::uint64_t vbl = round_to_odd(g, cbl << h);
  const std::uint64_t vb = round_to_odd(g, cb << h);
  const std::uint64_t vbr = round_to_odd(g, cbr << h);
  const std::uint64_t lower = vbl + (even ? 0 : 1);
  const std::uint64_t upper = vbr - (even ? 0 : 1);
  // s * 10^k <= value < (s + 1) * 10^k. One digit fewer first: at most one
  // multiple of 10^(k+1) fits in the interval.
  const std::uint64_t s = vb / 4;
  if (s >= 10) {
    const std::uint64_t sp = s / 10;
    const bool up_inside = lower <= 40 * sp;
    const bool wp_inside = 40 * sp + 40 <= upper;
    if (up_inside != wp_inside) return {sp + (wp_inside ? 1 : 0), k + 1};
  }
  const bool u_inside = lower <= 4 * s;
  const bool w_inside = 4 * s + 4 <= upper;
  if (u_inside != w_inside) return {s + (w_inside ? 1 : 0), k};
  // Both fit: the closer one, the even one on a tie.
  const std::uint64_t mid = 4 * s + 2;
  const bool round_up = vb > mid || (vb == mid && (s & 1) != 0);
  return {s + (round_up ? 1 : 0), k};
}

struct DigitPairs {
  char text[200];
  constexpr DigitPairs() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitPairs kDigitPairs;

int bit_length(u128 x) {
  const auto hi = static_cast<std::uint64_t>(x >> 64);
  const auto lo = static_cast<std::uint64_t>(x);
  if (hi) return 128 - __builtin_clzll(hi);
  return lo ? 64 - __builtin_clzll(lo) : 0;
}

constexpr int kMaxPow10 = 38;  // 10^38 < 2^128
struct Pow10Table {
  u128 p[kMaxPow10 + 1];
  constexpr Pow10Table() : p() {
    p[0] = 1;
    for (int i = 1; i <= kMaxPow10; ++i) p[i] = p[i - 1] * 10;
  }
};
constexpr Pow10Table kExactPow10;

// (q + a fraction that is nonzero when `inexact`) * 2^exp2 rounded to the
// nearest double, ties to even; q has at least 54 bits. False outside the
// normal range.
bool round_to_double(u128 q, bool inexact, int exp2, double& out) {
  const int shift = bit_length(q) - 53;
  auto top = static_cast<std::uint64_t>(q >> shift);
  const u128 rest = q & ((u128(1) << shift) - 1);
  const u128 half = u128(1) << (shift - 1);
  if (rest > half || (rest == half && (inexact || (top & 1)))) ++top;
  int e = exp2 + shift;
  if (top == (std::uint64_t(1) << 53)) {
    top >>= 1;
    ++e;
  }
  const int biased = e + 52 + 1023;
  if (biased < 1 || biased > 2046) return false;
  const std::uint64_t bits =
      (static_cast<std::uint64_t>(biased) << 52) | (top & ((std::uint64_t(1) << 52) - 1));
  std::memcpy(&out, &bits, sizeof out);
  return true;
}

}  // namespace

int shortest_digits(double d, char* digits, int& exp10) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  Decimal dec =
      to_decimal(bits & ((std::uint64_t(1) << 52) - 1), static_cast<int>((bits >> 52) & 0x7FF));
  while (dec.digits % 10 == 0) {
    dec.digits /= 10;
    ++dec.exponent;
  }
  // At most 17 digits: eight low ones and up to nine high ones, each part in
  // 32-bit arithmetic two digits at a time.
  char buf[20];
  char* end = buf + sizeof buf;
  char* p = end;
  std::uint64_t v = dec.digits;
  if (v >= 100000000) {
    auto low = static_cast<std::uint32_t>(v % 100000000);
    v /= 100000000;
    for (int i = 0; i < 4; ++i) {
      p -= 2;
      std::memcpy(p, kDigitPairs.text + 2 * (low % 100), 2);
      low /= 100;
    }
  }
  auto high = static_cast<std::uint32_t>(v);
  while (high >= 100) {
    p -= 2;
    std::memcpy(p, kDigitPairs.text + 2 * (high % 100), 2);
    high /= 100;
  }
  if (high >= 10) {
    p -= 2;
    std::memcpy(p, kDigitPairs.text + 2 * high, 2);
  } else {
    *--p = static_cast<char>('0' + high);
  }
  const int n = static_cast<int>(end - p);
  std::memcpy(digits, p, static_cast<std::size_t>(n));
  exp10 = dec.exponent + n - 1;
  return n;
}

bool decimal_to_double(std::uint64_t mantissa, int exp10, double& out) {
  if (mantissa == 0) {
    out = 0;
    return true;
  }
  if (exp10 >= 0) {
    if (exp10 > kMaxPow10) return false;
    const u128 p = kExactPow10.p[exp10];
    if (mantissa > ~u128(0) / p) return false;
    const u128 n = mantissa * p;
    if (bit_length(n) <= 53) {
      out = static_cast<double>(static_cast<std::uint64_t>(n));
      return true;
    }
    return round_to_double(n, false, 0, out);
  }
  // mantissa * 2^s / 10^f with s chosen for a quotient of 55 or 56 bits; the
  // dividend stays within 128 bits while 10^f < 2^73.
  const int f = -exp10;
  if (f > 21) return false;
  const u128 p = kExactPow10.p[f];
  int s = 55 + bit_length(p) - bit_length(mantissa);
  if (s < 0) s = 0;
  const u128 num = static_cast<u128>(mantissa) << s;
  return round_to_double(num / p, num % p != 0, -s, out);
}

}  // namespace qm::json::detail
