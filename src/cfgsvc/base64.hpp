#pragma once
// Base64 in the standard alphabet with padding: the form in which the web password travels
// between the cloud and the agent.
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vx::cfgsvc {

std::string base64_encode(std::string_view bytes);

// Strict: only the standard alphabet, padded to a multiple of four, with nothing after the
// padding and no stray bits in the last group.
Expected<std::string> base64_decode(std::string_view text);

}  // namespace vx::cfgsvc
