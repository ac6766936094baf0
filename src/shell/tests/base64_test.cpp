// Strict base64: what btoa() writes decodes to its bytes; anything else is refused.
#include "shell/base64.h"

#include <gtest/gtest.h>

using qm::decode_base64;

TEST(Base64, DecodesPaddedStandardText) {
  // The bytes are std::string rather than const char* because a literal assigned without a length
  // ends at its first zero byte; the "AP8A/w==" case starts with one and so gives its length, 4.
  const struct {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYmFy", "foobar"},
      {"AP8A/w==", std::string("\0\xff\0\xff", 4)},
      {"+/+/", "\xfb\xff\xbf"},
      {"iVBORw0KGgo=", "\x89PNG\r\n\x1a\n"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_base64(c.text);
    ASSERT_TRUE(decoded) << c.text;
    EXPECT_EQ(*decoded, c.bytes) << c.text;
  }
}

TEST(Base64, RefusesWhatIsNotPaddedStandardBase64) {
  // Leftover bits under the padding must be zero. In "Zg==" the g is 32, binary 100000, and its
  // low four bits are unused zeros; in "Zh==" the h is 33, so a set bit would be lost, and the
  // text is refused.
  for (const char* text : {"Zg", "Zm8", "Zg=", "Z===", "====", "Zm9v\n", " Zm9v", "Zm9v Zm9v",
                           "Zm-v", "Zm_v", "Zg==Zm9v", "Zm=v", "Zh==", "Zm9=", "é123"})
    EXPECT_FALSE(decode_base64(text)) << text;
}

TEST(Base64, EncodesWhatItDecodes) {
  const struct {
    std::string bytes;
    const char* text;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {std::string("\x89PNG\r\n\x1a\n\0\xff", 10), "iVBORw0KGgoA/w=="}};
  for (const auto& c : cases) {
    EXPECT_EQ(qm::encode_base64(c.bytes), c.text);
    EXPECT_EQ(qm::decode_base64(c.text), c.bytes);
  }
}
