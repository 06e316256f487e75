#include "stats/fault_report.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

#include "core/error.hpp"
#include "core/file_reader.hpp"
#include "core/gofmt.hpp"
#include "log/log.hpp"

namespace vx::stats {

namespace {

namespace fs = std::filesystem;

Error path_error(const char* operation, const std::string& path, const std::error_code& ec) {
  return Error(core::gofmt("%s %s: %s", operation, path, ec.message()));
}

std::int64_t seconds_since_epoch(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::int64_t modification_time(const std::string& path) {
  std::error_code ec;
  const auto written = fs::last_write_time(path, ec);
  if (!ec) return seconds_since_epoch(std::chrono::file_clock::to_sys(written));
  log::errorf("cannot stat watchdog fault file: %v", path_error("stat", path, ec));
  return seconds_since_epoch(std::chrono::system_clock::now());
}

// A reason is one short line; the file is writable by anyone, so no more than this is read.
constexpr std::size_t kFirstLineLimit = 4096;

// Up to and including the first line feed, or the first kFirstLineLimit bytes when the line goes
// on; what was read before a failure, the end of the file or the limit is kept, after an error
// log.
std::string read_first_line(core::Reader& file) {
  std::string line;
  std::array<char, 256> buffer{};
  for (;;) {
    const std::size_t room = std::min(buffer.size(), kFirstLineLimit - line.size());
    const auto result = file.read(std::span(buffer.data(), room));
    const std::string_view chunk(buffer.data(), result.count());
    if (const auto end = chunk.find('\n'); end != std::string_view::npos) {
      line += chunk.substr(0, end + 1);
      return line;
    }
    line += chunk;
    if (result.at_end()) {
      log::errorf("cannot read fault reason: %v", Error("EOF"));
      return line;
    }
    if (result.error()) {
      log::errorf("cannot read fault reason: %v", *result.error());
      return line;
    }
    if (line.size() == kFirstLineLimit) {
      log::errorf("cannot read fault reason: %v",
                  Error(core::gofmt("line longer than %d bytes", kFirstLineLimit)));
      return line;
    }
  }
}

std::string_view trimmed_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::optional<boost::json::object> read_fault_report(const std::string& path) {
  std::error_code ec;
  if (fs::status(path, ec).type() == fs::file_type::not_found) return std::nullopt;
  auto file = core::FileReader::open(path);
  if (!file) {
    log::errorf("unable to check for watchdog faults: %v", file.error());
    return std::nullopt;
  }
  const std::int64_t timestamp = modification_time(path);
  const std::string line = read_first_line(**file);
  return boost::json::object{{"timestamp", timestamp},
                             {"reason", std::string(trimmed_space(line))}};
}

void remove_fault_file(const std::string& path) {
  std::error_code ec;
  if (!fs::remove(path, ec) && ec) {
    log::errorf("cannot remove watchdog fault file: %v", path_error("remove", path, ec));
  }
}

}  // namespace vx::stats
