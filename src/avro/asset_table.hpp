#pragma once
// The schema texts built into the agent, by file name. The table itself is generated at build
// time from src/avro/schemas/.
#include <string_view>
#include <vector>

namespace vx::avro {

struct Asset {
  std::string_view name;
  std::string_view text;
};

const std::vector<Asset>& asset_table();

}  // namespace vx::avro
