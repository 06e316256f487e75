#pragma once
// The textual forms of a log line: the caller's position, the BSD syslog line and the line of the
// standard-output logger. Pure functions of their inputs, so that time stamps can be checked.
#include <ctime>
#include <string>
#include <string_view>

#include "log/log.hpp"

namespace vx::log {

// "file.cpp:120 ": the base name of the file and the line; "???:0 " when the file is unknown.
std::string position_prefix(Site site);

// "Mar  5 07:08:09": month abbreviation, day padded with a space, time of day.
std::string syslog_timestamp(const std::tm& local);

// "2024/03/05 07:08:09 ": the stamp of the standard-output logger and of start-up complaints.
std::string date_time_prefix(const std::tm& local);

// "<PRI>Mmm dd hh:mm:ss TAG[PID]: MESSAGE\n" with facility 5 (syslog). The line feed is added
// only when the message lacks one.
std::string syslog_line(Severity severity, const std::tm& local, std::string_view tag, long pid,
                        std::string_view message);

// "PREFIX[date time ]file.cpp:120 TEXT\n"; the line feed is added only when the text lacks one.
std::string stdout_line(const StdoutOptions& options, const std::tm& local, Site site,
                        std::string_view text);

std::tm local_now();

}  // namespace vx::log
