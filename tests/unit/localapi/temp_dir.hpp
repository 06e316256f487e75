#pragma once
#include "testing/temp_dir.hpp"

namespace vx::localapi::fixtures {
using vx::testing::read_text;
using vx::testing::TempDir;
using vx::testing::write_text;
}  // namespace vx::localapi::fixtures
