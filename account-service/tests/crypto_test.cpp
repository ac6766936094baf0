/*
 * Pins the exact output of the hashing, encoding and random helpers with known values, and checks
 * the two input filters for sign-in links. Everything here is a plain function call, with no store
 * or server behind it.
 */
#include "crypto.h"

#include <gtest/gtest.h>

#include <set>

#include "accounts.h"

namespace qm::account {
namespace {

TEST(Crypto, Sha256HexIsLowercaseDigest) {
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// The inputs run through all remainders of length modulo 3, where padding would appear. The bytes
// fb ff split into 62, 63 and 60, giving "-", "_" and "8".
TEST(Crypto, Base64UrlWithoutPadding) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "-_8"}};
  for (const auto& c : cases) EXPECT_EQ(base64url(c.in), c.out) << c.in;
}

TEST(Crypto, PkceS256MatchesThePublishedExample) {
  EXPECT_EQ(sha256_base64url("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Crypto, TokensCarry256RandomBits) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string t = random_token();
    ASSERT_EQ(t.size(), 43u);  // 32 bytes in unpadded base64url
    for (char c : t)
      ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Crypto, Uuid4Shape) {
  std::string u = random_uuid();
  ASSERT_EQ(u.size(), 36u);
  EXPECT_EQ(u[14], '4');
  // Character 19 holds the variant, whose top two bits are 10, leaving 8, 9, a or b.
  EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos);
}

TEST(Crypto, ConstantTimeEqual) {
  EXPECT_TRUE(constant_time_equal("abc", "abc"));
  EXPECT_FALSE(constant_time_equal("abc", "abd"));
  EXPECT_FALSE(constant_time_equal("abc", "abcd"));
}

TEST(Accounts, ChallengeAndNextPathChecks) {
  EXPECT_TRUE(is_challenge(sha256_hex("x")));
  EXPECT_FALSE(is_challenge(sha256_hex("x").substr(1)));
  std::string upper = sha256_hex("x");
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  // Digests are written in lower case, so an upper-case copy is refused and not converted.
  EXPECT_FALSE(is_challenge(upper));
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"/", "/"},
               {"/projects?id=1", "/projects?id=1"},
               {"", "/"},
               {"projects", "/"},
               {"//evil.example", "/"},
               {"/a\\b", "/"},
               {"https://evil.example/", "/"},
               {"/a\nb", "/"}};
  // Anything but a local path falls back to "/". Browsers read a leading "//" as the start of a
  // host name, and may treat a backslash as a slash.
  for (const auto& c : cases) EXPECT_EQ(safe_next_path(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qm::account
