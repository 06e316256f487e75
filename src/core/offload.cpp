#include "core/offload.hpp"

namespace vx::core {

BlockingPool::BlockingPool(std::size_t threads) : pool_(threads) {}

// Queued work still runs, so that no awaiting coroutine is left without its result.
BlockingPool::~BlockingPool() {
  pool_.join();
}

}  // namespace vx::core
