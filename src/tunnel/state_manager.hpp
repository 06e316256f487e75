#pragma once
// Where the bridge keeps its list of open tunnels between operations: the tunnel state file.
#include <boost/asio/awaitable.hpp>
#include <string>

#include "core/error.hpp"
#include "core/offload.hpp"
#include "tunnel/pools.hpp"

namespace vx::tunnel {

namespace asio = boost::asio;

class StateManager {
 public:
  virtual ~StateManager() = default;
  // A missing file is an empty state.
  virtual asio::awaitable<Expected<State>> load_state() = 0;
  virtual asio::awaitable<Expected<void>> save_state(State state) = 0;
};

// The file at `path`, replaced through `path`~ (written, flushed to disk, renamed) so that a
// failed save leaves the previous file as it was. The disk work runs on `pool`.
class FileStateManager final : public StateManager {
 public:
  FileStateManager(std::string path, core::BlockingPool& pool)
      : path_(std::move(path)), pool_(pool) {}

  asio::awaitable<Expected<State>> load_state() override;
  asio::awaitable<Expected<void>> save_state(State state) override;

 private:
  std::string path_;
  core::BlockingPool& pool_;
};

}  // namespace vx::tunnel
