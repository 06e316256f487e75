#include "core/gofmt.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

namespace vx::core {
namespace {

TEST(GoFormat, Verbs) {
  struct Case {
    std::string got;
    std::string want;
  };
  const std::map<std::string, std::string> settings{{"b", "2"}, {"a", "1"}};
  const Case cases[] = {
      {gofmt("%s and %d", std::string("x"), 42), "x and 42"},
      {gofmt("%f", 1.5), "1.500000"},
      {gofmt("%x", 255), "ff"},
      {gofmt("%02x:%02x", 10, 0), "0a:00"},
      {gofmt("%q", std::string("a\"b\n")), "\"a\\\"b\\n\""},
      {gofmt("%v", settings), "map[a:1 b:2]"},
      {gofmt("%v", std::vector<std::uint8_t>{57}), "[57]"},
      {gofmt("%v", boost::json::parse(R"({"z":null,"a":[1,"x",true],"m":{"k":2.5}})")),
       "map[a:[1 x true] m:map[k:2.5] z:<nil>]"},
      {gofmt("%v", Error("boom")), "boom"},
      {gofmt("100%%"), "100%"},
      {gofmt("%d"), "%!d(MISSING)"},
      {gofmt("%-4s|%4d", std::string("ab"), 7), "ab  |   7"},
      {gofmt("%v", std::chrono::seconds(90)), "1m30s"},
      {gofmt("%v", std::chrono::milliseconds(1500)), "1.5s"},
      {gofmt("%v %v %v", 300.0, 1e6, 0.0001), "300 1e+06 0.0001"},
      {gofmt("%+v %+d", 5, 5), "5 +5"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(GoFormat, JoinSpacesOnlyBetweenNonTexts) {
  EXPECT_EQ(gojoin("Failed to read config file", Error("eof")), "Failed to read config fileeof");
  EXPECT_EQ(gojoin(1, 2), "1 2");
  EXPECT_EQ(gojoin("a", 1, 2, "b"), "a1 2b");
}

}  // namespace
}  // namespace vx::core
