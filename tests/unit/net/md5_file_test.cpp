#include "net/md5_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/temp_dir.hpp"

namespace vx::net {
namespace {

TEST(Md5FileTest, DigestsOfKnownContents) {
  testing::TempDir dir;
  struct Case {
    std::string content;
    std::string md5;
  };
  const std::vector<Case> cases = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      // Longer than one read, so that the pieces are joined in order.
      {std::string(std::size_t{200} * 1024, 'a'), "87803ac1cabd226eeb9c7665efe2a758"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.size());
    testing::write_text(dir.path("image"), c.content);
    EXPECT_EQ(md5_hex_of_file(dir.path("image")).value_or("error"), c.md5);
  }
  EXPECT_EQ(md5_hex_of_file(dir.path("absent")).error().message(),
            "open " + dir.path("absent") + ": no such file or directory");
}

}  // namespace
}  // namespace vx::net
