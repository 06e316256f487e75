#include "log/split_text.hpp"

#include <gtest/gtest.h>

namespace vx::log {
namespace {

// A text whose bytes tell their position, so that a misplaced cut shows.
std::string numbered(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

TEST(SplitText, LongTextsAreFramed) {
  const std::string t450 = numbered(450);
  const std::string t400 = numbered(400);
  const std::string t201 = numbered(201);
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"", {""}},
      {numbered(200), {numbered(200)}},
      {t201, {"*Start -->", " -- " + t201.substr(0, 200) + " -- ", t201.substr(200), " <-- END*"}},
      {t400, {"*Start -->", " -- " + t400.substr(0, 200) + " -- ", t400.substr(200), " <-- END*"}},
      {t450,
       {"*Start -->", " -- " + t450.substr(0, 200) + " -- ",
        " -- " + t450.substr(200, 200) + " -- ", t450.substr(400), " <-- END*"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_text(c.text), c.want) << c.text.size() << " bytes";
}

}  // namespace
}  // namespace vx::log
