#pragma once
#include "testing/temp_dir.hpp"

namespace vx::netinfo::fixtures {
using vx::testing::TempDir;
using vx::testing::write_script;
}  // namespace vx::netinfo::fixtures
