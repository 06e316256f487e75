#include "netinfo/link_event.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/rtnetlink.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "log/log.hpp"

namespace vx::netinfo {
namespace {

// A link header (struct ifinfomsg) with these flags, as a new-link payload starts.
std::vector<std::uint8_t> link_header(std::uint32_t flags) {
  ifinfomsg header{};
  header.ifi_index = 3;
  header.ifi_flags = flags;
  header.ifi_change = 0xFFFFFFFF;
  std::vector<std::uint8_t> bytes(sizeof header);
  std::memcpy(bytes.data(), &header, sizeof header);
  return bytes;
}

TEST(LinkEventTest, OnlyNewLinkNotificationsAreChangesRunningOrNot) {
  log::init_logger("test", log::StdoutOptions{}, false);
  struct Case {
    const char* what;
    std::uint16_t type;
    std::vector<std::uint8_t> payload;
    bool change;
    std::string logged;  // the whole output, less the caller's position
  };
  const std::vector<Case> cases = {
      {"link running", RTM_NEWLINK, link_header(IFF_UP | IFF_RUNNING), true,
       "Interface state changed to running\n"},
      {"link up, not running", RTM_NEWLINK, link_header(IFF_UP | IFF_BROADCAST), true,
       "Interface state changed to NOT running\n"},
      {"link down", RTM_NEWLINK, link_header(0), true, "Interface state changed to NOT running\n"},
      {"link header cut short",
       RTM_NEWLINK,
       {0, 0, 1, 0},
       true,
       "Interface state changed to NOT running\n"},
      {"end of a dump", NLMSG_DONE, {}, false, "done Message received\n"},
      {"new neighbour", RTM_NEWNEIGH, std::vector<std::uint8_t>(12, 0), false, ""},
      {"deleted neighbour", RTM_DELNEIGH, std::vector<std::uint8_t>(12, 0), false, ""},
      {"deleted link", RTM_DELLINK, link_header(IFF_UP | IFF_RUNNING), false,
       "unknown header type\n"},
      {"new queueing discipline", RTM_NEWQDISC, std::vector<std::uint8_t>(20, 0), false,
       "unknown header type\n"},
      {"new traffic class", RTM_NEWTCLASS, std::vector<std::uint8_t>(20, 0), false,
       "unknown header type\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NetlinkMessage message;
    message.type = c.type;
    message.payload = c.payload;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(is_interface_state_change(message), c.change);
    std::string logged = ::testing::internal::GetCapturedStdout();
    if (!logged.empty()) logged.erase(0, logged.find(' ') + 1);
    EXPECT_EQ(logged, c.logged);
  }
}

}  // namespace
}  // namespace vx::netinfo
