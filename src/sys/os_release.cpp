#include "sys/os_release.hpp"

#include <cstddef>
#include <utility>

#include "core/file_reader.hpp"
#include "core/gofmt.hpp"
#include "log/log.hpp"
#include "sys/quoted_text.hpp"

namespace vx::sys {

namespace {

// An os-release file holds a dozen short lines.
constexpr std::size_t kOsReleaseLimit = std::size_t{64} * 1024;

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const std::size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kSpace) - begin + 1);
}

// Quotes are optional in the file: a value written without them is already the value.
std::string release_value(std::string_view written) {
  if (auto unquoted = unquote_double_quoted(written)) return std::move(*unquoted);
  return std::string(written);
}

}  // namespace

Expected<OsReleaseFile> parse_os_release(std::string_view text) {
  OsReleaseFile release;
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (line.empty() || line.front() == '#') continue;
    // A key is at least one character before the first '='.
    const std::size_t equals = line.find('=');
    if (equals == 0 || equals == std::string_view::npos) {
      return fail(core::gofmt("Line %d: %s", number, line));
    }
    std::string key(trim(line.substr(0, equals)));
    std::string value = release_value(trim(line.substr(equals + 1)));
    log::debugf("Parsed line: %s = %s", key, value);
    release.insert_or_assign(std::move(key), std::move(value));
  }
  return release;
}

Expected<OsReleaseFile> load_os_release_file(const std::string& path) {
  auto file = core::FileReader::open(path);
  if (!file) {
    log::errorf("Unable to load file: %s", path);
    return tl::unexpected(std::move(file.error()));
  }
  const auto text = (*file)->read_rest(kOsReleaseLimit);
  if (!text) return tl::unexpected(text.error());
  return parse_os_release(*text);
}

}  // namespace vx::sys
