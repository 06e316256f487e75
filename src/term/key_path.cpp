#include "term/key_path.hpp"

#include <utility>

namespace vx::term {

bool KeyPath::type_at_once(std::string& keys) {
  if (!behind_) {
    auto taken = terminal_->write_now(keys);
    if (taken && *taken == keys.size()) return true;
    if (taken) keys.erase(0, *taken);
  }
  behind_ = true;
  return false;
}

asio::awaitable<Expected<void>> KeyPath::type_queued(core::Chan<std::string> input) {
  for (;;) {
    // Whatever was left here has been written once the queue is empty.
    if (input.size() == 0) behind_ = false;
    auto keys = co_await input.recv();
    if (!keys) co_return Expected<void>();
    auto written = co_await terminal_->write(std::move(*keys));
    if (!written) co_return written;
  }
}

}  // namespace vx::term
