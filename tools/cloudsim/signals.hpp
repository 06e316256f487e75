#pragma once
// vx-cloud's signals, watched for its whole life, so that none is lost in the moment a shell
// session ends and the prompt comes back.
//
// While a shell holds the watch, SIGINT, SIGTERM, SIGHUP and SIGWINCH go to it: it restores the
// operator's terminal before vx-cloud ends. Otherwise SIGINT, SIGTERM and SIGHUP end vx-cloud as
// their default action would, and SIGWINCH is ignored.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/signal_set.hpp>
#include <optional>

#include "core/chan.hpp"

namespace vx::cloudsim {

class SignalWatch {
 public:
  // A shell's hold on the signals: they go to signals() from its making until it lets go, on
  // release() or at its end, however the session ends.
  class Hold {
   public:
    explicit Hold(SignalWatch& watch);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    const core::Chan<int>& signals() const { return signals_; }
    // Lets go; true when a signal that ends vx-cloud was caught for the shell and not yet
    // received by it.
    bool release();

   private:
    SignalWatch* watch_;
    core::Chan<int> signals_;
  };

  explicit SignalWatch(const boost::asio::any_io_executor& executor);

  // Watches until stop().
  boost::asio::awaitable<void> run();
  void stop();

 private:
  core::Chan<int> take();
  bool release();

  boost::asio::signal_set signals_;
  std::optional<core::Chan<int>> shell_;
};

// SIGINT, SIGTERM and SIGHUP, the signals that end vx-cloud.
bool ends_vx_cloud(int signal);

}  // namespace vx::cloudsim
