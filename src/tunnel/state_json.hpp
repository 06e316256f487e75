#pragma once
// The tunnel state file's text: one JSON object on one line, ended by a line feed,
//   {"CascadeConnections":[{"Name":"t1","Created":"2026-12-17T13:05:01.5+01:00","IsPDN":false}]}
// with <, > and & written as \u escapes and the times in RFC 3339 with up to nine fractional
// digits in the local zone.
#include <chrono>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "tunnel/pools.hpp"

namespace vx::tunnel {

// RFC 3339 in the local zone, with nanoseconds and their trailing zeros dropped; "Z" for a zero
// offset.
std::string format_rfc3339(std::chrono::system_clock::time_point t);
// The same form back, with any zone offset; the reason when it is not one.
Expected<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text);

std::string encode_state(const State& state);

// The first JSON value of the text; keys match in any letter case and unknown ones are ignored.
// Fails with the reason.
Expected<State> decode_state(std::string_view text);

}  // namespace vx::tunnel
