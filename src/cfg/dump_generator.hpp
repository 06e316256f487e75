#pragma once
// Writes settings as the configuration tool's input lines, "section/key=value\n" each, split
// between the tool's public and private stores.
#include <string>

#include "cfg/settings.hpp"
#include "core/error.hpp"

namespace vx::cfg {

struct GeneratedLines {
  std::string public_lines;
  std::string private_lines;
};

// Logs the number of sections and every line, with the values of private settings masked.
//
// A line feed in a section, key or value would end the line early and make the rest a setting of
// its own, chosen by whoever supplied the text; such settings cannot be stored, so the whole map
// is refused and nothing is logged.
Expected<GeneratedLines> generate_lines(const Settings& settings);

}  // namespace vx::cfg
