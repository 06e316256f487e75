#include "core/chan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/async.hpp"

namespace vx::core {
namespace {

using namespace std::chrono_literals;
using asio::awaitable;

class ChanTest : public vx::testing::AsyncTest {};

TEST_F(ChanTest, HandOffWaitsForReceiver) {
  Chan<int> ch;
  std::vector<std::string> events;
  spawn([](Chan<int> c, std::vector<std::string>& ev) -> awaitable<void> {
    ev.push_back("send start");
    bool ok = co_await c.send(7);
    ev.push_back(ok ? "send done" : "send failed");
  }(ch, events));
  run([](Chan<int> c, std::vector<std::string>& ev) -> awaitable<void> {
    co_await sleep_for(5ms);
    ev.push_back("recv start");
    auto v = co_await c.recv();
    EXPECT_EQ(v, 7);
    co_await sleep_for(1ms);
  }(ch, events));
  EXPECT_EQ(events, (std::vector<std::string>{"send start", "recv start", "send done"}));
}

TEST_F(ChanTest, UnbufferedTrySendFailsWithoutReceiver) {
  Chan<int> ch;
  int v = 1;
  EXPECT_EQ(ch.try_send(v), ChanStatus::would_block);
  std::optional<int> out;
  EXPECT_EQ(ch.try_recv(out), ChanStatus::would_block);
}

TEST_F(ChanTest, BufferedKeepsOrderAndBlocksAtCapacity) {
  Chan<int> ch(2);
  run([](Chan<int> c) -> awaitable<void> {
    EXPECT_TRUE(co_await c.send(1));
    EXPECT_TRUE(co_await c.send(2));
    auto r = co_await select(c.on_send(3), after(5ms));
    EXPECT_EQ(r.index(), 1U) << "a full channel must not accept a third value";
    EXPECT_EQ(*co_await c.recv(), 1);
    EXPECT_EQ(*co_await c.recv(), 2);
    EXPECT_EQ(c.size(), 0U);
  }(ch));
}

TEST_F(ChanTest, TimerWithoutDurationLeavesSelectToItsOtherCases) {
  Chan<int> ch;
  spawn([](Chan<int> c) -> awaitable<void> {
    co_await sleep_for(5ms);
    co_await c.send(4);
  }(ch));
  run([](Chan<int> c) -> awaitable<void> {
    auto r = co_await select(c.on_recv(), after_or_never(std::nullopt));
    EXPECT_EQ(r.index(), 0U);
    if (r.index() == 0) EXPECT_EQ(std::get<0>(r), 4);
    // With a duration it is an ordinary timer.
    r = co_await select(c.on_recv(), after_or_never(1ms));
    EXPECT_EQ(r.index(), 1U);
  }(ch));
}

TEST_F(ChanTest, ReceiverFreesSlotForBlockedSender) {
  Chan<int> ch(1);
  spawn([](Chan<int> c) -> awaitable<void> {
    co_await c.send(1);
    co_await c.send(2);  // blocks until the first is taken
    co_await c.send(3);
  }(ch));
  run([](Chan<int> c) -> awaitable<void> {
    co_await sleep_for(2ms);
    for (int expected = 1; expected <= 3; ++expected) EXPECT_EQ(*co_await c.recv(), expected);
  }(ch));
}

TEST_F(ChanTest, CloseDeliversBufferedThenReportsClosed) {
  Chan<std::string> ch(3);
  run([](Chan<std::string> c) -> awaitable<void> {
    co_await c.send("a");
    co_await c.send("b");
    c.close();
    c.close();  // idempotent
    EXPECT_EQ(co_await c.recv(), "a");
    EXPECT_EQ(co_await c.recv(), "b");
    EXPECT_EQ(co_await c.recv(), std::nullopt);
    EXPECT_EQ(co_await c.recv(), std::nullopt);
    EXPECT_FALSE(co_await c.send("c"));
  }(ch));
}

TEST_F(ChanTest, CloseWakesWaitersOnBothSides) {
  Chan<int> rx;
  Chan<int> tx;
  int woken = 0;
  auto receiver = [](Chan<int> c, int& n) -> awaitable<void> {
    EXPECT_EQ(co_await c.recv(), std::nullopt);
    ++n;
  };
  auto sender = [](Chan<int> c, int& n) -> awaitable<void> {
    EXPECT_FALSE(co_await c.send(5)) << "a blocked sender fails when the channel closes";
    ++n;
  };
  spawn(receiver(rx, woken));
  spawn(receiver(rx, woken));
  spawn(sender(tx, woken));
  run([](Chan<int> a, Chan<int> b) -> awaitable<void> {
    co_await sleep_for(2ms);
    a.close();
    b.close();
    co_return;
  }(rx, tx));
  EXPECT_EQ(woken, 3);
}

TEST_F(ChanTest, SelectCommitsExactlyOneAndLosersKeepTheirValues) {
  Chan<int> a(1);
  Chan<int> b(1);
  run([](Chan<int> x, Chan<int> y) -> awaitable<void> {
    co_await x.send(1);
    co_await y.send(2);
    auto r = co_await select(x.on_recv(), y.on_recv());
    EXPECT_EQ(r.index(), 0U) << "ready cases win in argument order";
    if (r.index() == 0) EXPECT_EQ(std::get<0>(r), 1);
    EXPECT_EQ(y.size(), 1U) << "the losing case must not consume";
    EXPECT_EQ(*co_await y.recv(), 2);
  }(a, b));
}

TEST_F(ChanTest, WaitingSelectLeavesNoRegistrationBehind) {
  // A select that lost on one channel must not take a later value from it.
  Chan<int> a;
  Chan<int> b;
  spawn([](Chan<int> x) -> awaitable<void> {
    co_await sleep_for(2ms);
    co_await x.send(10);
  }(a));
  run([](Chan<int> x, Chan<int> y) -> awaitable<void> {
    auto r = co_await select(x.on_recv(), y.on_recv());
    EXPECT_EQ(r.index(), 0U);
    // Now a send on y with no receiver must block: the old select is gone.
    int v = 20;
    EXPECT_EQ(y.try_send(v), ChanStatus::would_block);
  }(a, b));
}

TEST_F(ChanTest, ValueArrivingWithTimerIsNeverLost) {
  // A value handed off in the same loop pass as the timer firing is kept by exactly one side.
  Chan<int> ch;
  int received = 0;
  int sent = 0;
  spawn([](Chan<int> c, int& n) -> awaitable<void> {
    for (int i = 0; i < 200; ++i) {
      auto r = co_await select(c.on_send(i), after(std::chrono::microseconds(50)));
      if (r.index() == 0 && std::get<0>(r)) ++n;
    }
    c.close();
  }(ch, sent));
  run([](Chan<int> c, int& n) -> awaitable<void> {
    for (;;) {
      auto r = co_await select(c.on_recv(), after(std::chrono::microseconds(50)));
      if (r.index() == 0) {
        if (!std::get<0>(r)) break;
        ++n;
      }
    }
  }(ch, received));
  EXPECT_EQ(sent, received);
}

TEST_F(ChanTest, SelectOnSendAndReceive) {
  Chan<int> in;
  Chan<int> out;
  spawn([](Chan<int> c) -> awaitable<void> { EXPECT_EQ(*co_await c.recv(), 42); }(out));
  run([](Chan<int> i, Chan<int> o) -> awaitable<void> {
    auto r = co_await select(i.on_recv(), o.on_send(42));
    EXPECT_EQ(r.index(), 1U);
    EXPECT_TRUE(std::get<1>(r));
    co_await sleep_for(1ms);
  }(in, out));
}

TEST_F(ChanTest, SelectSeesClosedChannel) {
  Chan<int> stop;
  Chan<int> data;
  spawn([](Chan<int> s) -> awaitable<void> {
    co_await sleep_for(1ms);
    s.close();
  }(stop));
  run([](Chan<int> s, Chan<int> d) -> awaitable<void> {
    auto r = co_await select(d.on_recv(), s.on_recv());
    EXPECT_EQ(r.index(), 1U);
    if (r.index() == 1) EXPECT_EQ(std::get<1>(r), std::nullopt);
  }(stop, data));
}

TEST_F(ChanTest, ManyWaitersServedInArrivalOrder) {
  Chan<int> ch;
  std::vector<int> order;
  for (int id = 0; id < 5; ++id) {
    spawn([](Chan<int> c, std::vector<int>& o, int me) -> awaitable<void> {
      co_await sleep_for(std::chrono::milliseconds(me));
      auto v = co_await c.recv();
      o.push_back(me * 100 + *v);
    }(ch, order, id));
  }
  run([](Chan<int> c) -> awaitable<void> {
    co_await sleep_for(10ms);
    for (int v = 0; v < 5; ++v) co_await c.send(v);
    co_await sleep_for(1ms);
  }(ch));
  EXPECT_EQ(order, (std::vector<int>{0, 101, 202, 303, 404}));
}

TEST_F(ChanTest, MoveOnlyValues) {
  Chan<std::unique_ptr<int>> ch(1);
  run([](Chan<std::unique_ptr<int>> c) -> awaitable<void> {
    co_await c.send(std::make_unique<int>(3));
    auto v = co_await c.recv();
    EXPECT_TRUE(v && *v);
    if (v && *v) EXPECT_EQ(**v, 3);
  }(ch));
}

}  // namespace
}  // namespace vx::core
