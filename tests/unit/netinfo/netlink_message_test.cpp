#include "netinfo/netlink_message.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "netlink_bytes.hpp"

namespace vx::netinfo {
namespace {

using fixtures::netlink_bytes;

std::vector<std::uint8_t> joined(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(NetlinkMessageTest, SplitsADatagramIntoItsMessagesInOrder) {
  const auto datagram =
      joined(netlink_bytes(RTM_NEWLINK, {1, 2, 3, 4, 5}, 7), netlink_bytes(NLMSG_DONE, {}, 8));
  ASSERT_EQ(datagram.size(), 24u + 16u);  // the first payload is padded to 8 bytes

  const auto messages = parse_netlink_datagram(datagram);
  ASSERT_TRUE(messages) << messages.error().message();
  ASSERT_EQ(messages->size(), 2u);
  EXPECT_EQ((*messages)[0], (NetlinkMessage{21, RTM_NEWLINK, 0, 7, 0, {1, 2, 3, 4, 5}}));
  EXPECT_EQ((*messages)[1], (NetlinkMessage{16, NLMSG_DONE, 0, 8, 0, {}}));
}

TEST(NetlinkMessageTest, RejectsShortDatagramsAndLengthsThatDoNotFit) {
  const auto message = netlink_bytes(RTM_NEWLINK, std::vector<std::uint8_t>(16, 0xAB));
  const auto with_length = [&message](std::uint32_t length) {
    auto bytes = message;
    std::memcpy(bytes.data(), &length, sizeof length);
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> datagram;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"empty", {}, "Got short response from netlink"},
      {"part of a header", std::vector<std::uint8_t>(message.begin(), message.begin() + 15),
       "Got short response from netlink"},
      {"length below a header", with_length(15), "invalid argument"},
      {"length past the datagram", with_length(33), "invalid argument"},
      {"second message cut short", joined(message, with_length(40)), "invalid argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto messages = parse_netlink_datagram(c.datagram);
    ASSERT_FALSE(messages);
    EXPECT_EQ(messages.error().message(), c.error);
  }
}

TEST(NetlinkMessageTest, IgnoresTrailingBytesTooFewForAnotherHeader) {
  auto datagram = netlink_bytes(RTM_NEWLINK, std::vector<std::uint8_t>(16, 0));
  datagram.resize(datagram.size() + 12, 0xFF);
  const auto messages = parse_netlink_datagram(datagram);
  ASSERT_TRUE(messages);
  EXPECT_EQ(messages->size(), 1u);
}

}  // namespace
}  // namespace vx::netinfo
