// Minisign signatures made by minisign itself are checked here with OpenSSL: both signature
// forms verify with the right key, and a changed byte, another key or a changed trusted
// comment is refused.
#include "shell/update_signature.h"

#include <gtest/gtest.h>

#include "shell/tests/update_test_support.h"

namespace qm::shell {
namespace {

using namespace qm::shell::testing;

class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_minisign()) GTEST_SKIP() << "minisign is not installed";
    keys = make_keys(scratch.path, "release");
    other = make_keys(scratch.path, "other");
    ASSERT_FALSE(keys.public_key.empty());
    package = scratch.path / "package.tar";
    write_file(package, std::string(100000, 'q') + "the program");
    data = read_file(package);
    // The key comes from the file minisign wrote, so each test in this fixture also depends on
    // parse_public_key_file reading that format.
    auto parsed = parse_public_key_file(read_file(keys.public_key));
    ASSERT_TRUE(parsed);
    key = *parsed;
  }
  Scratch scratch;
  Keys keys, other;
  fs::path package;
  std::string data;
  MinisignKey key;
};

TEST_F(MinisignTest, SignaturesOfMinisignVerifyAndEveryChangeIsRefused) {
  const std::string hashed = sign(keys, package);
  // The third argument asks for the older form, which signs the bytes themselves. The default form
  // signs a hash of them, and verify() has to tell the two apart from the signature.
  const std::string legacy = sign(keys, package, true);
  const std::string foreign = sign(other, package);
  ASSERT_FALSE(hashed.empty());
  std::string tampered = data;
  tampered[tampered.size() / 2] ^= 1;
  std::string comment_changed = hashed;
  // "timestamp:0" is 11 characters long, so only the digit changes. The signature over the package
  // is still good; what fails is minisign's second signature, which also covers the trusted
  // comment.
  comment_changed.replace(comment_changed.find("timestamp:0"), 11, "timestamp:9");

  struct Case {
    const char* what;
    std::string signature, data;
    bool ok;
    const char* reason;
  };
  const Case cases[] = {
      {"prehashed (ED)", hashed, data, true, ""},
      {"raw bytes (Ed)", legacy, data, true, ""},
      {"one byte changed", hashed, tampered, false, "does not match"},
      {"one byte changed, raw", legacy, tampered, false, "does not match"},
      {"signed with another key", foreign, data, false, "another key"},
      {"trusted comment changed", comment_changed, data, false, "trusted comment"},
      {"not a signature", "hello\n", data, false, "not a minisign"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto verdict = verify(key, c.signature, c.data);
    EXPECT_EQ(verdict.ok, c.ok) << verdict.reason;
    // Matching the reason shows that the intended check refused the input. A foreign key, for
    // example, must be reported as another key, not as content that does not match.
    if (!c.ok) EXPECT_NE(verdict.reason.find(c.reason), std::string::npos) << verdict.reason;
  }
  EXPECT_EQ(hashed.substr(0, 18), "untrusted comment:");
  // The trusted comment comes back without the label that precedes it in the signature file.
  EXPECT_EQ(verify(key, hashed, data).trusted_comment, "timestamp:0\tfile:package.tar");
}

TEST_F(MinisignTest, TheBuildSettingIsTheKeyFileInBase64) {
  const std::string file = read_file(keys.public_key);
  // The whole key file, comment line included, is encoded once more, although its key line is
  // base64 already. Reading the setting therefore decodes twice.
  const std::string setting = encode_base64(file);
  auto parsed = parse_public_key_setting(setting);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->key, key.key);
  EXPECT_EQ(parsed->key_id, key.key_id);
  EXPECT_FALSE(parse_public_key_setting("not base64!"));
  // The outer base64 is valid here and the file has its two lines, but AAAA decodes to three
  // bytes, far fewer than a key and its id need.
  EXPECT_FALSE(parse_public_key_setting(encode_base64("untrusted comment: x\nAAAA\n")));
}

TEST(Base64, RoundTripsAndRefusesStrangers) {
  // The lengths cover each remainder of division by three, and so two, one and no padding
  // characters. The last text gives its length because it begins with a zero byte.
  const std::string texts[] = {"a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)};
  for (const auto& text : texts) EXPECT_EQ(decode_base64(encode_base64(text)), text);
  // Refused for three different reasons: a length that is not a multiple of four, padding before
  // the end, and a space.
  EXPECT_FALSE(decode_base64("abc"));
  EXPECT_FALSE(decode_base64("ab=c"));
  EXPECT_FALSE(decode_base64("a b="));
}

}  // namespace
}  // namespace qm::shell
