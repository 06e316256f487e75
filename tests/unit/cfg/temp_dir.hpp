#pragma once
#include "testing/temp_dir.hpp"

namespace vx::cfg::fixtures {
using vx::testing::read_text;
using vx::testing::TempDir;
using vx::testing::write_text;
}  // namespace vx::cfg::fixtures
