#include "avro/assets.hpp"

#include <algorithm>

#include "avro/asset_table.hpp"
#include "core/gofmt.hpp"
#include "log/log.hpp"

namespace vx::avro {

Expected<std::string> asset(std::string_view name) {
  std::string wanted(name);
  std::replace(wanted.begin(), wanted.end(), '\\', '/');
  for (const auto& entry : asset_table()) {
    if (entry.name == wanted) return std::string(entry.text);
  }
  return fail(core::gofmt("Asset %s not found", wanted));
}

std::vector<std::string> stream_schema_assets() {
  std::vector<std::string> names;
  for (const auto& entry : asset_table()) {
    if (entry.name != kMessageAsset) names.emplace_back(entry.name);
  }
  return names;
}

Expected<std::vector<std::string>> load_stream_schemas() {
  const auto names = stream_schema_assets();
  std::vector<std::string> texts;
  for (const auto& name : names) {
    auto text = asset(name);
    if (!text)
      return fail(core::gofmt("Unable to load Gateway schema: %s", text.error().message()));
    texts.push_back(std::move(*text));
  }
  log::infof("Loaded schema: %v", names);
  return texts;
}

}  // namespace vx::avro
