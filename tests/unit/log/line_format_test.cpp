#include "log/line_format.hpp"

#include <gtest/gtest.h>

namespace vx::log {
namespace {

std::tm at(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(LineFormat, SyslogTimestampPadsTheDayWithASpace) {
  EXPECT_EQ(syslog_timestamp(at(2024, 3, 5, 7, 8, 9)), "Mar  5 07:08:09");
  EXPECT_EQ(syslog_timestamp(at(2023, 12, 25, 23, 59, 0)), "Dec 25 23:59:00");
  EXPECT_EQ(syslog_timestamp(at(2024, 1, 1, 0, 0, 0)), "Jan  1 00:00:00");
}

TEST(LineFormat, PositionPrefixKeepsTheBaseName) {
  EXPECT_EQ(position_prefix({"/work/src/conn/connection.cpp", 120}), "connection.cpp:120 ");
  EXPECT_EQ(position_prefix({"main.cpp", 7}), "main.cpp:7 ");
  EXPECT_EQ(position_prefix({nullptr, 5}), "???:0 ");
  EXPECT_EQ(position_prefix({"", 5}), "???:0 ");
}

TEST(LineFormat, SyslogLine) {
  const auto t = at(2024, 3, 5, 7, 8, 9);
  EXPECT_EQ(syslog_line(Severity::error, t, "Vx-Agent ", 123, "c.cpp:1 FAILED"),
            "<43>Mar  5 07:08:09 Vx-Agent [123]: c.cpp:1 FAILED\n");
  EXPECT_EQ(syslog_line(Severity::debug, t, "Vx-Agent ", 9, "ends with a line feed\n"),
            "<47>Mar  5 07:08:09 Vx-Agent [9]: ends with a line feed\n");
}

TEST(LineFormat, StdoutLine) {
  const auto t = at(2024, 3, 5, 7, 8, 9);
  EXPECT_EQ(stdout_line({"Vx-Agent ", false}, t, {"/src/a/b.cpp", 42}, "text"),
            "Vx-Agent b.cpp:42 text\n");
  EXPECT_EQ(stdout_line({"Vx-Agent ", true}, t, {"/src/a/b.cpp", 42}, "text\n"),
            "Vx-Agent 2024/03/05 07:08:09 b.cpp:42 text\n");
}

}  // namespace
}  // namespace vx::log
