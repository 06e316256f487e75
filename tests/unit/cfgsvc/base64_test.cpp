#include "cfgsvc/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx::cfgsvc {
namespace {

TEST(Base64Test, EncodesWithPaddingAndDecodesBack) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"a", "YQ=="},
      {"ad", "YWQ="},
      {"admin", "YWRtaW4="},
      {"secret", "c2VjcmV0"},
      {std::string("\xff\xfe\x00 ?", 5), "//4AID8="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64_encode(c.bytes), c.text);
    const auto decoded = base64_decode(c.text);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(*decoded, c.bytes);
  }
}

TEST(Base64Test, RefusesAnythingButThePaddedStandardForm) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"YWRtaW4", "illegal base64 data at input byte 4"},      // padding missing
      {"YWRt aW4=", "illegal base64 data at input byte 8"},    // length not a multiple of four
      {"YW=taW4=", "illegal base64 data at input byte 2"},     // padding inside
      {"YQ==YQ==", "illegal base64 data at input byte 2"},     // data after padding
      {"Y===", "illegal base64 data at input byte 1"},         // too much padding
      {"_-8=", "illegal base64 data at input byte 0"},         // URL alphabet
      {"YR==", "illegal base64 data at input byte 1"},         // stray bits under the padding
      {"not base64!", "illegal base64 data at input byte 8"},  // neither
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto decoded = base64_decode(c.text);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message(), c.error);
  }
}

}  // namespace
}  // namespace vx::cfgsvc
