#include "core/quiet_period.hpp"

namespace vx::core {

QuietPeriod::QuietPeriod(Clock::duration period) : period_(period), since_(Clock::now()) {}

asio::awaitable<bool> QuietPeriod::wait(Chan<std::monostate> stop) const {
  for (;;) {
    const auto left = since_ + period_ - Clock::now();
    if (left <= Clock::duration::zero()) co_return true;
    auto woken = co_await select(stop.on_recv(), after(left));
    if (woken.index() == 0) co_return false;
  }
}

}  // namespace vx::core
