#include "log/log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fake_syslog.hpp"
#include "log/test_sink.hpp"

namespace vx::log {
namespace {

using testing::FakeSyslog;

constexpr std::string_view kTag = "Vx-Agent ";

struct SyslogLine {
  int priority = 0;
  std::string tag;
  long pid = 0;
  std::string message;
};

// Checks the BSD form and takes it apart.
SyslogLine parse(const std::optional<std::string>& line) {
  static const std::regex form(
      R"(<(\d+)>(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123]\d [0-2]\d:[0-5]\d:[0-5]\d )"
      R"((.*)\[(\d+)\]: (.*)\n)");
  std::smatch m;
  if (!line || !std::regex_match(*line, m, form)) {
    ADD_FAILURE() << "not a syslog line: " << line.value_or("(nothing received)");
    return {};
  }
  return {std::stoi(m[1]), m[3], std::stol(m[4]), m[5]};
}

// The message without the caller's position, which must name this file.
std::string text_of(const std::string& message) {
  static const std::regex position(R"(log_test\.cpp:\d+ ([\s\S]*))");
  std::smatch m;
  if (!std::regex_match(message, m, position)) {
    ADD_FAILURE() << "no position prefix: " << message;
    return {};
  }
  return m[1];
}

class SyslogMode : public ::testing::Test {
 protected:
  void init(bool split = false) {
    init_logger(kTag, std::nullopt, split, {syslog_.path(), std::chrono::milliseconds(0)});
  }
  FakeSyslog syslog_;
};

TEST_F(SyslogMode, LineCarriesPriorityTagPidAndCallerPosition) {
  init();
  const int line = __LINE__ + 1;
  errorf("FAILED to Create Connection ");

  const auto got = parse(syslog_.receive());
  EXPECT_EQ(got.priority, 43);
  EXPECT_EQ(got.tag, "Vx-Agent ");
  EXPECT_EQ(got.pid, ::getpid());
  EXPECT_EQ(got.message, "log_test.cpp:" + std::to_string(line) + " FAILED to Create Connection ");
}

TEST_F(SyslogMode, EveryFunctionWritesAtItsSeverity) {
  init();
  struct Case {
    std::function<void()> log;
    int priority;
    std::string text;
  };
  const Case cases[] = {
      {[] { errorf("e %d", 1); }, 43, "e 1"},
      {[] { warningf("w %s", std::string("x")); }, 44, "w x"},
      {[] { noticef("n %v", 2.5); }, 45, "n 2.5"},
      {[] { infof("i %q", std::string("q")); }, 46, "i \"q\""},
      {[] { debugf("d %x", 255); }, 47, "d ff"},
      {[] { error("Failed to read config file", Error("eof")); }, 43,
       "Failed to read config fileeof"},
      {[] { warning("w"); }, 44, "w"},
      {[] { notice("count ", 1, 2); }, 45, "count 1 2"},
      {[] { info("values ", 1, 2, " end"); }, 46, "values 1 2 end"},
      {[] { debug("d ", true); }, 47, "d true"},
  };
  for (const auto& c : cases) {
    c.log();
    const auto got = parse(syslog_.receive());
    EXPECT_EQ(got.priority, c.priority) << c.text;
    EXPECT_EQ(text_of(got.message), c.text);
  }
}

TEST_F(SyslogMode, SplitModeFramesLongTexts) {
  init(/*split=*/true);
  const std::string exact(200, 'x');
  info(exact);
  EXPECT_EQ(text_of(parse(syslog_.receive()).message), exact);

  const std::string long_text =
      std::string(200, 'a') + std::string(200, 'b') + std::string(50, 'c');
  info(long_text);
  const std::string want[] = {"*Start -->", " -- " + std::string(200, 'a') + " -- ",
                              " -- " + std::string(200, 'b') + " -- ", std::string(50, 'c'),
                              " <-- END*"};
  for (const auto& piece : want) {
    const auto got = parse(syslog_.receive());
    EXPECT_EQ(got.priority, 46);
    EXPECT_EQ(text_of(got.message), piece);
  }
  EXPECT_TRUE(syslog_.empty());
}

TEST_F(SyslogMode, WithoutSplitModeLongTextsStayWhole) {
  init();
  const std::string long_text(450, 'a');
  info(long_text);
  EXPECT_EQ(text_of(parse(syslog_.receive()).message), long_text);
  EXPECT_TRUE(syslog_.empty());
}

TEST_F(SyslogMode, ReconnectsWhenTheServiceRestarts) {
  init();
  info("before");
  EXPECT_EQ(text_of(parse(syslog_.receive()).message), "before");

  syslog_.restart();
  info("after");
  EXPECT_EQ(text_of(parse(syslog_.receive()).message), "after");
}

// Standard output is captured before the logger is set up: the logger picks how to write from
// what standard output is at that moment.
TEST(StdoutMode, WritesPrefixAndPositionWithoutTouchingSyslog) {
  FakeSyslog syslog;
  ::testing::internal::CaptureStdout();
  init_logger(kTag, StdoutOptions{"Vx-Agent ", false}, false, {syslog.path()});

  const int line = __LINE__ + 1;
  infof("Setting up %s bridge...", std::string("SoftEther"));
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(out,
            "Vx-Agent log_test.cpp:" + std::to_string(line) + " Setting up SoftEther bridge...\n");
  EXPECT_TRUE(syslog.empty());
}

TEST(StdoutMode, FallsBackWithDateAndTimeWhenSyslogIsUnreachable) {
  FakeSyslog syslog;
  const std::string missing = syslog.path() + ".missing";

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  init_logger(kTag, std::nullopt, false, {missing, std::chrono::milliseconds(0)});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(
      std::regex_match(err, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )"
                                       R"(Failed to create a new logger: .*\.missing.*\n)")))
      << err;

  warning("fallback line");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::regex_match(
      out,
      std::regex(R"(Vx-Agent \d{4}/\d\d/\d\d \d\d:\d\d:\d\d log_test\.cpp:\d+ fallback line\n)")))
      << out;
}

TEST_F(SyslogMode, TestSinkCatchesEveryLineInsteadOfTheWriter) {
  init(/*split=*/true);
  {
    TestSink sink;
    errorf("e %d", 1);
    std::thread([] { debug("from ", "a pool thread"); }).join();
    info(std::string(250, 'a'));
    const std::vector<LogLine> want = {
        {Severity::error, "e 1"},
        {Severity::debug, "from a pool thread"},
        {Severity::info, "*Start -->"},
        {Severity::info, " -- " + std::string(200, 'a') + " -- "},
        {Severity::info, std::string(50, 'a')},
        {Severity::info, " <-- END*"},
    };
    EXPECT_EQ(sink.lines(), want);
    EXPECT_THAT(sink.text(), ::testing::StartsWith("e 1\nfrom a pool thread\n*Start -->\n"));
  }
  EXPECT_TRUE(syslog_.empty());
  info("after");
  EXPECT_EQ(text_of(parse(syslog_.receive()).message), "after");
}

TEST(TestSink, InnerSinkCatchesUntilItEnds) {
  TestSink outer;
  warning("one");
  {
    TestSink inner;
    notice("two");
    EXPECT_EQ(inner.lines(), (std::vector<LogLine>{{Severity::notice, "two"}}));
  }
  info("three");
  EXPECT_EQ(outer.text(), "one\nthree\n");
}

}  // namespace
}  // namespace vx::log
