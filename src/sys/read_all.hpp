#pragma once
// Reads a stream to its end, for the small gateway files the facade reads whole.
#include <string>

#include "core/error.hpp"
#include "core/reader.hpp"

namespace vx::sys {

// Everything up to the end of input, or the first read error (what was read before is dropped).
Expected<std::string> read_all(core::Reader& reader);

}  // namespace vx::sys
