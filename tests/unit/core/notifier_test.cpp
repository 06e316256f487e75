#include "core/notifier.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/async.hpp"

namespace vx::core {
namespace {

using namespace std::chrono_literals;
using asio::awaitable;

class NotifierTest : public vx::testing::AsyncTest {
 public:
  // For the test coroutines, which start subscribers of their own.
  using AsyncTest::spawn;
};

// Counts the events on `subscriber` until it is closed or `quit` is.
awaitable<void> count_events(Chan<Event> subscriber, Chan<std::monostate> quit, int& count) {
  for (;;) {
    auto r = co_await select(subscriber.on_recv(), quit.on_recv());
    if (r.index() != 0 || !std::get<0>(r)) co_return;
    ++count;
  }
}

TEST_F(NotifierTest, NotifyWithoutSubscribersReturns) {
  run([]() -> awaitable<void> {
    Notifier notifier(co_await asio::this_coro::executor);
    co_await notifier.notify();
    co_await notifier.notify();
    co_await notifier.stop();
  }());
}

TEST_F(NotifierTest, EverySubscriberReceivesUntilItUnsubscribes) {
  int first = 0;
  int second = 0;
  Chan<std::monostate> quit;
  run([](Chan<std::monostate> q, int& a, int& b, NotifierTest& test) -> awaitable<void> {
    Notifier notifier(co_await asio::this_coro::executor);
    auto sub_a = co_await notifier.subscribe();
    auto sub_b = co_await notifier.subscribe();
    test.spawn(count_events(sub_a, q, a));
    test.spawn(count_events(sub_b, q, b));

    co_await notifier.notify();
    co_await notifier.notify();
    co_await notifier.unsubscribe(sub_a);
    co_await notifier.unsubscribe(Chan<Event>());  // never subscribed: changes nothing
    co_await notifier.notify();
    co_await notifier.stop();  // taken only once the last notification was delivered
    EXPECT_FALSE(sub_a.is_closed()) << "an unsubscribed channel belongs to its subscriber";
    q.close();
  }(quit, first, second, *this));
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 3);
}

TEST_F(NotifierTest, NotifyWaitsUntilTheSubscriberTookThePreviousEvent) {
  std::vector<std::string> order;
  run([](std::vector<std::string>& ev, NotifierTest& test) -> awaitable<void> {
    Notifier notifier(co_await asio::this_coro::executor);
    auto subscriber = co_await notifier.subscribe();
    test.spawn([](Chan<Event> sub, std::vector<std::string>& e) -> awaitable<void> {
      for (int i = 1; i <= 2; ++i) {
        co_await sleep_for(5ms);  // a slow subscriber
        if (co_await sub.recv()) e.push_back("received " + std::to_string(i));
      }
    }(subscriber, ev));
    co_await notifier.notify();
    ev.push_back("notified 1");
    co_await notifier.notify();
    ev.push_back("notified 2");
    co_await notifier.stop();
    ev.push_back("stopped");
  }(order, *this));
  EXPECT_EQ(order, (std::vector<std::string>{"notified 1", "received 1", "notified 2", "received 2",
                                             "stopped"}));
}

TEST_F(NotifierTest, StopClosesSubscribersAndLaterCallsReturn) {
  run([]() -> awaitable<void> {
    Notifier notifier(co_await asio::this_coro::executor);
    auto subscriber = co_await notifier.subscribe();
    co_await notifier.stop();
    EXPECT_EQ(co_await subscriber.recv(), std::nullopt);

    co_await notifier.notify();
    co_await notifier.unsubscribe(subscriber);
    co_await notifier.stop();
    auto late = co_await notifier.subscribe();
    EXPECT_TRUE(late.is_closed());
  }());
}

TEST_F(NotifierTest, DestroyingTheNotifierEndsItsTaskAndReleasesSubscribers) {
  std::optional<bool> closed_seen;
  run([](std::optional<bool>& seen, NotifierTest& test) -> awaitable<void> {
    Chan<Event> subscriber;
    {
      Notifier notifier(co_await asio::this_coro::executor);
      subscriber = co_await notifier.subscribe();
      test.spawn([](Chan<Event> sub, std::optional<bool>& s) -> awaitable<void> {
        s = !(co_await sub.recv()).has_value();
      }(subscriber, seen));
    }
    co_return;
  }(closed_seen, *this));
  EXPECT_EQ(closed_seen, true);
}

}  // namespace
}  // namespace vx::core
