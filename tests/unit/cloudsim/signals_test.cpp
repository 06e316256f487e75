#include "signals.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "testing/async.hpp"

namespace vx::cloudsim {
namespace {

namespace asio = boost::asio;
using testing::settle;

class SignalWatchTest : public testing::AsyncTest {
 protected:
  SignalWatch watch_{io_.get_executor()};
};

TEST_F(SignalWatchTest, AHeldWatchHandsEverySignalToTheShellInOrder) {
  spawn(watch_.run());
  SignalWatch::Hold hold(watch_);
  auto signals = hold.signals();
  std::vector<int> received;
  run([&]() -> asio::awaitable<void> {
    for (int signal : {SIGWINCH, SIGTERM, SIGINT, SIGHUP}) {
      std::raise(signal);
      received.push_back((co_await signals.recv()).value_or(0));
    }
    EXPECT_FALSE(hold.release());
    watch_.stop();
  }());
  EXPECT_EQ(received, (std::vector<int>{SIGWINCH, SIGTERM, SIGINT, SIGHUP}));
}

// The shell has stopped receiving, but not yet let go, when the signal comes: letting go reports
// it, so that vx-cloud still ends.
TEST_F(SignalWatchTest, ASignalCaughtButNotReceivedIsReportedOnRelease) {
  struct Case {
    int signal;
    bool ends;
  };
  for (const Case& c : {Case{SIGTERM, true}, Case{SIGHUP, true}, Case{SIGWINCH, false}}) {
    spawn(watch_.run());
    SignalWatch::Hold hold(watch_);
    run([&]() -> asio::awaitable<void> {
      std::raise(c.signal);
      while (hold.signals().size() == 0) co_await settle();
      EXPECT_EQ(hold.release(), c.ends) << c.signal;
      watch_.stop();
    }());
  }
}

TEST_F(SignalWatchTest, WithoutAShellAWindowChangeIsIgnored) {
  spawn(watch_.run());
  run([&]() -> asio::awaitable<void> {
    std::raise(SIGWINCH);
    co_await settle();
    watch_.stop();
  }());
  // Held afterwards, the watch has kept nothing from before.
  SignalWatch::Hold hold(watch_);
  EXPECT_FALSE(hold.release());
}

using SignalWatchDeathTest = SignalWatchTest;

TEST_F(SignalWatchDeathTest, WithoutAShellATerminationSignalEndsTheProgramAsByDefault) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          spawn(watch_.run());
          run([&]() -> asio::awaitable<void> {
            std::raise(signal);
            co_await settle();
          }());
        },
        ::testing::KilledBySignal(signal), "")
        << signal;
  }
}

// A shell that lets go while the watch waits to hand it a signal leaves the signal to the default
// action: it is not dropped on the closed queue.
TEST_F(SignalWatchDeathTest, ASignalHeldUpByAFullQueueStillEndsTheProgramOnceTheShellLetsGo) {
  EXPECT_EXIT(
      {
        spawn(watch_.run());
        SignalWatch::Hold hold(watch_);
        run([&]() -> asio::awaitable<void> {
          while (hold.signals().size() < hold.signals().capacity()) {
            std::raise(SIGWINCH);
            co_await settle();
          }
          std::raise(SIGTERM);
          co_await settle();
          hold.release();
          co_await settle();
        }());
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
}  // namespace vx::cloudsim
