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
#include "log/test_sink.hpp"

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
  struct Case {
    const char* what;
    std::uint16_t type;
    std::vector<std::uint8_t> payload;
    bool change;
    std::vector<log::LogLine> logged;
  };
  const std::vector<Case> cases = {
      {"link running",
       RTM_NEWLINK,
       link_header(IFF_UP | IFF_RUNNING),
       true,
       {{log::Severity::notice, "Interface state changed to running"}}},
      {"link up, not running",
       RTM_NEWLINK,
       link_header(IFF_UP | IFF_BROADCAST),
       true,
       {{log::Severity::warning, "Interface state changed to NOT running"}}},
      {"link down",
       RTM_NEWLINK,
       link_header(0),
       true,
       {{log::Severity::warning, "Interface state changed to NOT running"}}},
      {"link header cut short",
       RTM_NEWLINK,
       {0, 0, 1, 0},
       true,
       {{log::Severity::warning, "Interface state changed to NOT running"}}},
      {"end of a dump", NLMSG_DONE, {}, false, {{log::Severity::debug, "done Message received"}}},
      {"new neighbour", RTM_NEWNEIGH, std::vector<std::uint8_t>(12, 0), false, {}},
      {"deleted neighbour", RTM_DELNEIGH, std::vector<std::uint8_t>(12, 0), false, {}},
      {"deleted link",
       RTM_DELLINK,
       link_header(IFF_UP | IFF_RUNNING),
       false,
       {{log::Severity::error, "unknown header type"}}},
      {"new queueing discipline",
       RTM_NEWQDISC,
       std::vector<std::uint8_t>(20, 0),
       false,
       {{log::Severity::error, "unknown header type"}}},
      {"new traffic class",
       RTM_NEWTCLASS,
       std::vector<std::uint8_t>(20, 0),
       false,
       {{log::Severity::error, "unknown header type"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NetlinkMessage message;
    message.type = c.type;
    message.payload = c.payload;
    log::TestSink sink;
    EXPECT_EQ(is_interface_state_change(message), c.change);
    EXPECT_EQ(sink.lines(), c.logged);
  }
}

}  // namespace
}  // namespace vx::netinfo
