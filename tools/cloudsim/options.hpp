#pragma once
// vx-cloud's command line.
#include <cstdint>
#include <span>
#include <string>

#include "core/error.hpp"
#include "seconds.hpp"

namespace vx::cloudsim {

struct Options {
  std::string listen = "127.0.0.1";
  std::uint16_t port = 8443;  // 0 picks a free port
  std::string cert;
  std::string key;
  Duration ping_period{};   // zero: no pings
  Duration idle_timeout{};  // zero: connections may stay silent for ever
  bool help = false;
};

// The arguments after the program name; "--name value" and "--name=value" both work. The error
// text says what is wrong, for the operator.
Expected<Options> parse_options(std::span<const char* const> args);

extern const char* const kUsage;

}  // namespace vx::cloudsim
