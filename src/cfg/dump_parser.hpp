#pragma once
// Reads the configuration tool's dump output: one "section/key=value" line per setting.
//
// White space around the line, the key and the value is dropped; the section is everything
// before the first "/" and the key everything up to the first "=" after it, so a value may hold
// "/" and "=" and a key may hold "/". Empty lines are skipped but still counted, so the line
// numbers in errors are those of the tool's output. A later line for the same setting wins.
#include <cstddef>
#include <string_view>

#include "cfg/settings.hpp"
#include "core/error.hpp"

namespace vx::cfg {

// Longest line accepted, line feed not included; a longer one fails the whole dump.
inline constexpr std::size_t kMaxDumpLineLength = 65536;

// Fails on the first line that is not a setting or is too long. On success logs how many lines
// it read.
Expected<Settings> parse_dump(std::string_view output);

}  // namespace vx::cfg
