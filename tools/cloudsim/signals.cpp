#include "signals.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <csignal>
#include <utility>

namespace vx::cloudsim {

namespace asio = boost::asio;

namespace {

// Enough for a burst of window changes; a full queue holds back the watch, not the signals,
// which the signal set keeps meanwhile.
constexpr std::size_t kQueued = 8;

}  // namespace

bool ends_vx_cloud(int signal) {
  return signal == SIGINT || signal == SIGTERM || signal == SIGHUP;
}

SignalWatch::SignalWatch(const asio::any_io_executor& executor)
    : signals_(executor, SIGINT, SIGTERM, SIGHUP) {
  signals_.add(SIGWINCH);
}

asio::awaitable<void> SignalWatch::run() {
  for (;;) {
    auto [ec, signal] = co_await signals_.async_wait(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    // A shell that lets go while this waits closes the queue: the signal then counts as caught
    // without one.
    if (shell_ && co_await core::Chan<int>(*shell_).send(signal)) continue;
    if (!ends_vx_cloud(signal)) continue;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
}

void SignalWatch::stop() {
  boost::system::error_code ignored;
  signals_.cancel(ignored);
}

SignalWatch::Hold::Hold(SignalWatch& watch) : watch_(&watch), signals_(watch.take()) {}

SignalWatch::Hold::~Hold() {
  release();
}

bool SignalWatch::Hold::release() {
  auto* const watch = std::exchange(watch_, nullptr);
  return watch != nullptr && watch->release();
}

core::Chan<int> SignalWatch::take() {
  shell_.emplace(kQueued);
  return *shell_;
}

bool SignalWatch::release() {
  if (!shell_) return false;
  auto queue = *std::exchange(shell_, std::nullopt);
  queue.close();
  bool ending = false;
  for (std::optional<int> signal; queue.try_recv(signal) == core::ChanStatus::ok; signal.reset()) {
    ending = ending || ends_vx_cloud(*signal);
  }
  return ending;
}

}  // namespace vx::cloudsim
