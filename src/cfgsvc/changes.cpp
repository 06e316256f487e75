#include "cfgsvc/changes.hpp"

namespace vx::cfgsvc {

cfg::Settings changed_sections(const cfg::Settings& cached, const cfg::Settings& fresh) {
  cfg::Settings changed;
  for (const auto& [section, keys] : fresh) {
    const auto before = cached.find(section);
    if (before == cached.end() || before->second != keys) changed.emplace(section, keys);
  }
  return changed;
}

ChangedKeys changed_keys(const cfg::Settings& cached, const cfg::Settings& fresh) {
  ChangedKeys changed;
  for (const auto& [section, keys] : cached) {
    const auto after = fresh.find(section);
    for (const auto& [key, value] : keys) {
      if (after == fresh.end()) {
        changed[section].insert(key);
        continue;
      }
      const auto now = after->second.find(key);
      if (now == after->second.end() || now->second != value) changed[section].insert(key);
    }
  }
  return changed;
}

}  // namespace vx::cfgsvc
