#pragma once
// The operating-system release file (/etc/os-release), where the gateway's firmware states its
// version: KEY=value lines, '#' comments, values plain or as double-quoted literals.
#include <map>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vx::sys {

// Key to value; a key given twice keeps its last value.
using OsReleaseFile = std::map<std::string, std::string>;

// Lines are numbered from 1, blank and comment lines included, and trimmed of white space at both
// ends. A double-quoted value is unquoted (see quoted_text.hpp); any other value is kept as it
// stands. Fails at the first line that is neither blank, a comment nor "key=value" with a
// non-empty key, with "Line <number>: <trimmed line>"; nothing parsed before it is returned.
// Logs each pair at debug level.
Expected<OsReleaseFile> parse_os_release(std::string_view text);

// Reads `path` afresh and parses it. Logs "Unable to load file: <path>" when the file cannot be
// opened; a read or parse error is only returned.
Expected<OsReleaseFile> load_os_release_file(const std::string& path);

}  // namespace vx::sys
