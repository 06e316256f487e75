#include "tunnel/pools.hpp"

#include <algorithm>
#include <utility>

namespace vx::tunnel {

void Pools::add(CascadeConnection connection) {
  auto& pool = connection.is_pdn ? pdn_ : sra_;
  const auto at = std::find_if(pool.begin(), pool.end(), [&](const CascadeConnection& entry) {
    return entry.created < connection.created;
  });
  pool.insert(at, std::move(connection));
  reset_ = false;
}

std::optional<CascadeConnection> Pools::remove(std::string_view name) {
  for (auto* pool : {&sra_, &pdn_}) {
    const auto at = std::find_if(pool->begin(), pool->end(), [&](const CascadeConnection& entry) {
      return entry.name == name;
    });
    if (at == pool->end()) continue;
    CascadeConnection removed = std::move(*at);
    pool->erase(at);
    return removed;
  }
  return std::nullopt;
}

std::vector<std::string> Pools::stale() const {
  std::vector<std::string> names;
  for (const auto* pool : {&sra_, &pdn_}) {
    for (std::size_t i = kKeptPerKind; i < pool->size(); ++i) names.push_back((*pool)[i].name);
  }
  return names;
}

void Pools::drop_stale() {
  for (auto* pool : {&sra_, &pdn_}) {
    if (pool->size() > kKeptPerKind) pool->resize(kKeptPerKind);
  }
}

std::vector<std::string> Pools::names() const {
  std::vector<std::string> names;
  for (const auto* pool : {&sra_, &pdn_}) {
    for (const auto& entry : *pool) names.push_back(entry.name);
  }
  return names;
}

void Pools::clear() {
  sra_.clear();
  pdn_.clear();
  reset_ = true;
}

State Pools::state() const {
  if (reset_ && empty()) return {};
  std::vector<CascadeConnection> all = sra_;
  all.insert(all.end(), pdn_.begin(), pdn_.end());
  return {std::move(all)};
}

}  // namespace vx::tunnel
