#include "netinfo/link_monitor.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "core/chan.hpp"
#include "log/log.hpp"
#include "log/test_sink.hpp"
#include "netinfo/netlink_socket.hpp"
#include "network_namespace.hpp"
#include "testing/async.hpp"

namespace vx::netinfo {
namespace {

namespace asio = boost::asio;
using asio::awaitable;
using fixtures::NetworkNamespace;
using ::testing::HasSubstr;

// A veth pair, vx-a and vx-b, both down, in a namespace of the test's own.
class LinkMonitorTest : public vx::testing::AsyncTest {
 protected:
  void SetUp() override {
    log::init_logger("test", log::StdoutOptions{}, false);
    if (!namespace_.usable()) GTEST_SKIP() << "needs root and iproute2 for a network namespace";
    ASSERT_TRUE(NetworkNamespace::ip("link add vx-a type veth peer name vx-b"));
  }

  NetworkNamespace namespace_;
};

struct LinkState {
  int index;
  bool running;
};

// The state in the next new-link notification, skipping every other message.
awaitable<std::optional<LinkState>> next_link_state(NetlinkSocket& socket) {
  for (;;) {
    const auto messages = co_await socket.receive();
    if (!messages) co_return std::nullopt;
    for (const auto& message : *messages) {
      if (message.type != RTM_NEWLINK || message.payload.size() < sizeof(ifinfomsg)) continue;
      ifinfomsg header{};
      std::memcpy(&header, message.payload.data(), sizeof header);
      co_return LinkState{header.ifi_index, (header.ifi_flags & IFF_RUNNING) != 0};
    }
  }
}

// The notifications the monitor classifies really come: a link that gets its carrier runs, one
// taken down stops.
TEST_F(LinkMonitorTest, TheSocketHearsLinksStartAndStopRunning) {
  const int a = static_cast<int>(::if_nametoindex("vx-a"));
  run([](int index) -> awaitable<void> {
    auto socket = NetlinkSocket::open(co_await asio::this_coro::executor);
    EXPECT_TRUE(socket) << socket.error().message();
    if (!socket) co_return;

    EXPECT_TRUE(NetworkNamespace::ip("link set vx-a up"));
    EXPECT_TRUE(NetworkNamespace::ip("link set vx-b up"));
    std::optional<LinkState> state;
    do {
      state = co_await next_link_state(*socket);
    } while (state && !(state->index == index && state->running));
    EXPECT_TRUE(state) << "no running state for vx-a";

    EXPECT_TRUE(NetworkNamespace::ip("link set vx-a down"));
    do {
      state = co_await next_link_state(*socket);
    } while (state && !(state->index == index && !state->running));
    EXPECT_TRUE(state) << "no stopped state for vx-a";
  }(a));
}

TEST_F(LinkMonitorTest, AnnouncesLinksGoingUpAndDownUntilTheReaderCloses) {
  log::TestSink sink;
  core::Chan<bool> changes;
  spawn(monitor_interface_state(changes));
  run([](core::Chan<bool> changes) -> awaitable<void> {
    // Lets the monitor open its socket before the first change.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);

    EXPECT_TRUE(NetworkNamespace::ip("link set vx-a up"));
    EXPECT_TRUE(NetworkNamespace::ip("link set vx-b up"));
    EXPECT_EQ(co_await changes.recv(), std::optional<bool>(true));
    EXPECT_TRUE(NetworkNamespace::ip("link set vx-a down"));
    EXPECT_EQ(co_await changes.recv(), std::optional<bool>(true));

    // The monitor notices at its next change, which this provides.
    changes.close();
    EXPECT_TRUE(NetworkNamespace::ip("link set vx-a up"));
  }(changes));
  const std::string logged = sink.text();
  EXPECT_THAT(logged, HasSubstr("Interface state changed to NOT running"));
  EXPECT_THAT(logged, HasSubstr("Closed interface state monitor channel"));
}

}  // namespace
}  // namespace vx::netinfo
