#include "cell/radio_crash_count.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "log/test_sink.hpp"
#include "sandbox.hpp"

namespace vx::cell {
namespace {

using fixtures::Sandbox;
using ::testing::ElementsAre;

TEST(RadioCrashCountTest, IsTheOneNumberInTheFileOrZero) {
  log::init_logger("test", log::StdoutOptions{}, false);
  const Sandbox sandbox;
  ASSERT_NO_FATAL_FAILURE(sandbox.build());
  const std::string file = sandbox.paths().radio_crash_count_file();
  EXPECT_EQ(read_radio_crash_count(file), 3);  // as the sandbox has it

  struct Case {
    std::string content;
    std::int32_t count;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"7\n", 7, ""},
      {"  \t-12 \n\n", -12, ""},
      {"+5", 5, ""},
      {"2147483647", 2147483647, ""},
      {"", 0, ""},
      {" \n", 0, ""},
      {"1 2\n", 0, "Malformed stats file\n"},
      {"4\n4\n", 0, "Malformed stats file\n"},
      {"abc\n", 0, "Malformed stats file: strconv.ParseInt: parsing \"abc\": invalid syntax\n"},
      {"5 abc\n", 0, "Malformed stats file: strconv.ParseInt: parsing \"abc\": invalid syntax\n"},
      {"2147483648", 0,
       "Malformed stats file: strconv.ParseInt: parsing \"2147483648\": value out of range\n"},
      {"3.0", 0, "Malformed stats file: strconv.ParseInt: parsing \"3.0\": invalid syntax\n"},
      // One number, but padded far beyond what the file needs: not read.
      {"7" + std::string(8192, ' ') + "\n", 0,
       "Malformed stats file: read " + file + ": file larger than 4096 bytes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 40));
    sandbox.write("/vtrx/etc/RadioCrashCnt", c.content);
    log::TestSink sink;
    EXPECT_EQ(read_radio_crash_count(file), c.count);
    EXPECT_EQ(sink.text(), c.logged);
  }

  const std::string missing = sandbox.path("/vtrx/etc/NoSuchFile");
  log::TestSink sink;
  EXPECT_EQ(read_radio_crash_count(missing), 0);
  EXPECT_THAT(sink.lines(),
              ElementsAre(log::LogLine{log::Severity::error, "Unable to load file: " + missing}));
}

TEST(RadioCrashCountTest, DebugInfoJsonForm) {
  EXPECT_EQ(boost::json::serialize(to_json(DebugInfo{-4})), R"({"radioCrashCount":-4})");
}

}  // namespace
}  // namespace vx::cell
