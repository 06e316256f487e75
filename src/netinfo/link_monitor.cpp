#include "netinfo/link_monitor.hpp"

#include <boost/asio/this_coro.hpp>
#include <cstddef>
#include <memory>
#include <utility>

#include "core/spawn.hpp"
#include "log/log.hpp"
#include "netinfo/link_event.hpp"
#include "netinfo/netlink_message.hpp"
#include "netinfo/netlink_socket.hpp"

namespace vx::netinfo {

namespace {

namespace asio = boost::asio;

constexpr std::size_t kQueueCapacity = 1024;

// Moves every message the kernel sends into `queue` until the socket or the queue is closed.
// Receiving goes on while the reader of the queue is busy, so that the kernel's buffer does not
// overflow with notifications nobody has looked at yet.
asio::awaitable<void> receive_notifications(std::shared_ptr<NetlinkSocket> link,
                                            core::Chan<NetlinkMessage> queue) {
  for (;;) {
    auto messages = co_await link->receive();
    if (!link->is_open()) co_return;
    if (!messages) {
      log::error("Received netlink notification error: ", messages.error());
      continue;
    }
    for (auto& message : *messages) {
      if (!co_await queue.send(std::move(message))) co_return;
    }
  }
}

}  // namespace

asio::awaitable<void> monitor_interface_state(core::Chan<bool> changes) {
  const auto executor = co_await asio::this_coro::executor;
  auto opened = NetlinkSocket::open(executor);
  if (!opened) {
    log::error("Failed to get net link, err: ", opened.error());
    co_return;
  }
  auto link = std::make_shared<NetlinkSocket>(std::move(*opened));
  core::Chan<NetlinkMessage> queue(kQueueCapacity);
  core::spawn(executor, receive_notifications(link, queue), "netlink receiver");

  while (auto message = co_await queue.recv()) {
    if (!is_interface_state_change(*message)) continue;
    if (!co_await changes.send(true)) break;
  }
  queue.close();
  link->close();
  log::warning("Closed interface state monitor channel");
}

}  // namespace vx::netinfo
