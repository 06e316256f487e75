#include "cfg/dump_parser.hpp"

#include <string>

#include "core/gofmt.hpp"
#include "log/log.hpp"

namespace vx::cfg {
namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kWhiteSpace);
  return text.substr(first, last - first + 1);
}

Expected<void> parse_line(std::string_view raw, std::size_t number, Settings& settings) {
  const std::string_view line = trim(raw);
  if (line.empty()) return {};
  const auto slash = line.find('/');
  if (slash == std::string_view::npos) {
    return fail(core::gofmt("Expected '/': failed to parse line %d: %s", number, line));
  }
  const std::string_view rest = line.substr(slash + 1);
  const auto equals = rest.find('=');
  if (equals == std::string_view::npos) {
    return fail(core::gofmt("Expected '=': Failed to parse line %d: %s", number, line));
  }
  settings[std::string(line.substr(0, slash))][std::string(trim(rest.substr(0, equals)))] =
      std::string(trim(rest.substr(equals + 1)));
  return {};
}

}  // namespace

Expected<Settings> parse_dump(std::string_view output) {
  Settings settings;
  std::size_t lines = 0;
  while (!output.empty()) {
    const auto end = output.find('\n');
    const std::string_view line = output.substr(0, end);
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
    ++lines;
    if (line.size() > kMaxDumpLineLength) {
      return fail(
          core::gofmt("Failed to read line %d: longer than %d bytes", lines, kMaxDumpLineLength));
    }
    if (auto parsed = parse_line(line, lines, settings); !parsed) {
      return tl::unexpected(parsed.error());
    }
  }
  log::infof("Parsed data with %d lines", lines);
  return settings;
}

}  // namespace vx::cfg
