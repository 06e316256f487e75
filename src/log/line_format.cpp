#include "log/line_format.hpp"

#include <array>
#include <cstring>

#include "core/format.hpp"

namespace vx::log {
namespace {

// syslog's own facility: priority = 8 * 5 + severity.
constexpr int kFacilityPriority = 5 * 8;

// Fixed English abbreviations: the locale must not change what syslog readers parse.
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void end_line(std::string& line) {
  if (line.empty() || line.back() != '\n') line += '\n';
}

}  // namespace

std::string position_prefix(Site site) {
  if (site.file == nullptr || *site.file == '\0') return "???:0 ";
  const char* slash = std::strrchr(site.file, '/');
  return core::format("{}:{} ", slash != nullptr ? slash + 1 : site.file, site.line);
}

std::string syslog_timestamp(const std::tm& local) {
  const auto month = static_cast<std::size_t>(local.tm_mon) % kMonths.size();
  return core::format("{} {:>2} {:02}:{:02}:{:02}", kMonths[month], local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec);
}

std::string date_time_prefix(const std::tm& local) {
  return core::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} ", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

std::string syslog_line(Severity severity, const std::tm& local, std::string_view tag, long pid,
                        std::string_view message) {
  std::string line =
      core::format("<{}>{} {}[{}]: {}", kFacilityPriority + static_cast<int>(severity),
                   syslog_timestamp(local), tag, pid, message);
  end_line(line);
  return line;
}

std::string stdout_line(const StdoutOptions& options, const std::tm& local, Site site,
                        std::string_view text) {
  std::string line = options.prefix;
  if (options.timestamps) line += date_time_prefix(local);
  line += position_prefix(site);
  line += text;
  end_line(line);
  return line;
}

std::tm local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace vx::log
