#include "sys/os_release.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "log/test_sink.hpp"
#include "testing/temp_dir.hpp"

namespace vx::sys {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using vx::testing::TempDir;
using vx::testing::write_text;

class OsReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override { log::init_logger("test", log::StdoutOptions{}, false); }
};

TEST_F(OsReleaseTest, ParsesKeysAndValuesOrNamesTheFirstBadLine) {
  struct Case {
    std::string name;
    std::string text;
    Expected<OsReleaseFile> expected;
  };
  const std::vector<Case> cases = {
      {"quoted values with a comment between",
       "VERSION=\"1.2.3\"\n# the major part\nMAJOR_VER=\"1\"\n",
       OsReleaseFile{{"VERSION", "1.2.3"}, {"MAJOR_VER", "1"}}},
      {"white space, carriage returns, an indented comment and no final newline",
       "  ID = vtrx \r\n\t# NAME=commented out\r\n\r\nNAME=Vtrx Linux",
       OsReleaseFile{{"ID", "vtrx"}, {"NAME", "Vtrx Linux"}}},
      {"the first '=' splits and a later key wins", "A=1\nA=x=y\nEMPTY=\nQUOTED_EMPTY=\"\"\n",
       OsReleaseFile{{"A", "x=y"}, {"EMPTY", ""}, {"QUOTED_EMPTY", ""}}},
      {"escapes resolved, values that are not one literal kept as written",
       "ESCAPED=\"say \\\"hi\\\"\\tnow\"\nOPEN=\"unterminated\nSINGLE='x'\n",
       OsReleaseFile{
           {"ESCAPED", "say \"hi\"\tnow"}, {"OPEN", "\"unterminated"}, {"SINGLE", "'x'"}}},
      {"empty input", "", OsReleaseFile{}},
      {"third line without '=' counts blank lines and drops what came before",
       "VERSION=\"1\"\n\n  no equals here  \nBUILD_VER=2\n", fail("Line 3: no equals here")},
      {"a line without a key", "# ok\n=value\n", fail("Line 2: =value")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_os_release(c.text), c.expected);
  }
}

TEST_F(OsReleaseTest, LogsEachParsedPairAtDebugLevel) {
  log::TestSink sink;
  EXPECT_TRUE(parse_os_release("VERSION=\"3.2.145\"\n"));
  EXPECT_THAT(sink.lines(),
              Contains(log::LogLine{log::Severity::debug, "Parsed line: VERSION = 3.2.145"}));
}

TEST_F(OsReleaseTest, LoadingTellsAFileThatCannotBeOpenedFromOneThatCannotBeRead) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  write_text(dir.path("os-release"), "VERSION_ID=3.2.145\n");
  std::filesystem::create_directory(dir.path("a-directory"));

  EXPECT_EQ(load_os_release_file(dir.path("os-release")),
            (OsReleaseFile{{"VERSION_ID", "3.2.145"}}));

  {
    log::TestSink sink;
    const auto missing = load_os_release_file(dir.path("missing"));
    EXPECT_THAT(sink.lines(),
                Contains(log::LogLine{log::Severity::error,
                                      "Unable to load file: " + dir.path("missing")}));
    EXPECT_FALSE(missing);
  }

  log::TestSink sink;
  const auto unreadable = load_os_release_file(dir.path("a-directory"));
  EXPECT_THAT(sink.text(), Not(HasSubstr("Unable to load file")));
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message(), "read " + dir.path("a-directory") + ": Is a directory");

  // Valid, but far longer than any release file: not read into memory.
  std::string padded = "VERSION_ID=3.2.145\n";
  while (padded.size() <= 64 * 1024) padded += "# padding padding padding padding padding\n";
  write_text(dir.path("os-release"), padded);
  const auto oversized = load_os_release_file(dir.path("os-release"));
  ASSERT_FALSE(oversized);
  EXPECT_EQ(oversized.error().message(),
            "read " + dir.path("os-release") + ": file larger than 65536 bytes");
}

}  // namespace
}  // namespace vx::sys
