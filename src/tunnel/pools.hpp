#pragma once
// The bridge's own list of open tunnels: one pool per kind, each newest first, trimmed to the
// newest two. Pure bookkeeping: the bridge deletes the links that the pools name and saves what
// state() gives; nothing here talks to the bridge or the disk.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::tunnel {

// One open tunnel: a cascade connection on the bridge's hub.
struct CascadeConnection {
  std::string name;
  // When the agent opened it, by the local clock.
  std::chrono::system_clock::time_point created;
  bool is_pdn = false;

  bool operator==(const CascadeConnection&) const = default;
};

// The saved form of the pools: SRA entries, then PDN entries, each newest first. Empty when the
// pools were reset (at start and after closing all tunnels), an empty list when the last tunnel
// was closed on its own; both mean that no tunnel is open.
struct State {
  std::optional<std::vector<CascadeConnection>> cascade_connections;

  bool operator==(const State&) const = default;
};

class Pools {
 public:
  static constexpr std::size_t kKeptPerKind = 2;

  // Puts the connection into the pool of its kind, after every entry created at the same time or
  // later, so that entries of equal age keep their order of registration.
  void add(CascadeConnection connection);

  // Takes the first entry of that name out of the SRA pool, else out of the PDN pool.
  std::optional<CascadeConnection> remove(std::string_view name);

  // The entries beyond the newest two of each kind, SRA first: the links to delete before
  // drop_stale().
  std::vector<std::string> stale() const;
  void drop_stale();

  // Every entry's name, SRA pool first, in pool order.
  std::vector<std::string> names() const;

  // Forgets every entry, as after closing all tunnels.
  void clear();

  bool empty() const { return sra_.empty() && pdn_.empty(); }
  State state() const;

 private:
  std::vector<CascadeConnection> sra_;
  std::vector<CascadeConnection> pdn_;
  // Nothing was registered since the last reset.
  bool reset_ = true;
};

}  // namespace vx::tunnel
