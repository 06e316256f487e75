// Placeholder until the syslog writer lands: writes every line to standard output.
#include "log/log.hpp"

#include <cstdio>
#include <cstring>

namespace vx::log {

void init_logger(std::string_view, std::optional<StdoutOptions>, bool) {}

void write(Severity, Site site, std::string_view text) {
  const char* base = std::strrchr(site.file, '/');
  std::printf("%s:%d %.*s\n", base ? base + 1 : site.file, site.line, static_cast<int>(text.size()),
              text.data());
}

}  // namespace vx::log
