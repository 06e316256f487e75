#include "cfg/dump_parser.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/log.hpp"
#include "log/test_sink.hpp"

namespace vx::cfg {
namespace {

using ::testing::HasSubstr;

class DumpParserTest : public ::testing::Test {
 protected:
  void SetUp() override { log::init_logger("test", log::StdoutOptions{}, false); }
};

TEST_F(DumpParserTest, SplitsAtTheFirstSlashAndTheFirstEqualsSign) {
  struct Case {
    std::string name;
    std::string output;
    Settings expected;
  };
  const std::vector<Case> cases = {
      {"spaces around key and value",
       "lan/ipaddr = 192.168.1.1\n",
       {{"lan", {{"ipaddr", "192.168.1.1"}}}}},
      {"value holding '='", "system/banner=a=b\n", {{"system", {{"banner", "a=b"}}}}},
      {"key holding '/'", "a/b/c=d\n", {{"a", {{"b/c", "d"}}}}},
      {"value holding '/'", "ntp/server=http://x/y\n", {{"ntp", {{"server", "http://x/y"}}}}},
      {"white space around the line, section kept as written",
       " \tweb /  port =\t443 \r\n",
       {{"web ", {{"port", "443"}}}}},
      {"empty value", "ddns/hostname=\n", {{"ddns", {{"hostname", ""}}}}},
      {"last line without line feed", "a/x=1\nb/y=2", {{"a", {{"x", "1"}}}, {"b", {{"y", "2"}}}}},
      {"later line for the same setting wins",
       "a/x=1\na/y=2\na/x=3\n",
       {{"a", {{"x", "3"}, {"y", "2"}}}}},
      {"empty and blank lines skipped", "\n  \na/x=1\n\n", {{"a", {{"x", "1"}}}}},
      {"no output", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_dump(c.output);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(*parsed, c.expected);
  }
}

TEST_F(DumpParserTest, FailsOnTheFirstBadLineNamingItsNumberCountingEmptyLines) {
  struct Case {
    std::string output;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a/x=1\nb/y=2\ngarbage\n", "Expected '/': failed to parse line 3: garbage"},
      {"\n\n  garbage  \na/x=1\n", "Expected '/': failed to parse line 3: garbage"},
      {"a/x=1\n\nlan/ipaddr 10.0.0.1\nbad\n",
       "Expected '=': Failed to parse line 3: lan/ipaddr 10.0.0.1"},
      {"key=value\n", "Expected '/': failed to parse line 1: key=value"},
      // The "=" must come after the "/".
      {"lan=1/ipaddr\n", "Expected '=': Failed to parse line 1: lan=1/ipaddr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const auto parsed = parse_dump(c.output);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message(), c.error);
  }
}

TEST_F(DumpParserTest, AcceptsLinesUpToTheLimitAndFailsOnALongerOne) {
  const std::string prefix = "a/x=";
  const std::string longest = prefix + std::string(kMaxDumpLineLength - prefix.size(), 'v');
  const auto accepted = parse_dump("b/y=1\n" + longest + "\n");
  ASSERT_TRUE(accepted) << accepted.error().message();
  EXPECT_EQ(accepted->at("a").at("x").size(), kMaxDumpLineLength - prefix.size());

  const auto refused = parse_dump("b/y=1\n" + longest + "v\nc/z=2\n");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Failed to read line 2: longer than 65536 bytes");
}

TEST_F(DumpParserTest, LogsTheNumberOfLinesReadIncludingEmptyOnes) {
  log::TestSink sink;
  ASSERT_TRUE(parse_dump("a/x=1\n\nb/y=2\n"));
  EXPECT_THAT(sink.text(), HasSubstr("Parsed data with 3 lines"));
}

}  // namespace
}  // namespace vx::cfg
