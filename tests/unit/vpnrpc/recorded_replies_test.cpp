// Replies recorded from Debian's bridge and server (tests/integration/vpnrpc_probe --record), as
// they cross the wire: each is one query frame.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "vpnrpc/query_frame.hpp"
#include "vpnrpc/replies.hpp"

namespace vx::vpnrpc {
namespace {

using ::testing::Contains;
using ::testing::Key;

Response recorded(const std::string& name) {
  std::ifstream in(std::string(VX_RECORDED_REPLIES) + "/" + name + ".bin", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  FrameReader frame;
  auto pack = frame.feed(bytes.str());
  EXPECT_TRUE(pack.has_value() && pack->has_value()) << name;
  auto reply = deserialize_data(pack && *pack ? **pack : std::string());
  EXPECT_TRUE(reply.has_value()) << name;
  return reply ? *reply : Response{};
}

TEST(RecordedReplies, LinksOfTheBridge) {
  auto links = links_from(recorded("enum_link"));
  ASSERT_TRUE(links.has_value()) << links.error().message();
  ASSERT_EQ(links->size(), 2U);
  const auto& a = (*links)[0];
  EXPECT_EQ(a.name, "link-a");
  EXPECT_EQ(a.hub, "DEFAULT");
  EXPECT_EQ(a.peer, "127.0.0.1");
  EXPECT_TRUE(a.online);
  EXPECT_TRUE(a.connected);
  // Recorded at 2026-12-17 13:32 UTC.
  const auto recorded_at = std::chrono::sys_days(std::chrono::year(2026) / 12 / 17) +
                           std::chrono::hours(13) + std::chrono::minutes(32);
  EXPECT_LT(std::chrono::abs(a.connected_time - recorded_at), std::chrono::minutes(2));
  const auto& b = (*links)[1];
  EXPECT_EQ(b.name, "link-b");
  EXPECT_FALSE(b.online);
  EXPECT_FALSE(b.connected);
}

TEST(RecordedReplies, ListenersBridgesAndFlush) {
  EXPECT_EQ(listeners_from(recorded("enum_listener")),
            (std::map<std::uint16_t, bool>{{443, true}, {992, true}, {1194, true}, {5555, true}}));
  EXPECT_EQ(bridges_from(recorded("enum_local_bridge")),
            (std::vector<Bridge>{{"vxtun0", "BRIDGE", true, true, false}}));
  EXPECT_EQ(flush_result_from(recorded("flush")), 15961);
}

TEST(RecordedReplies, NamesAndUserStats) {
  EXPECT_EQ(names_from(recorded("enum_session")), std::vector<std::string>{"SID-LINK-1"});
  EXPECT_EQ(names_from(recorded("enum_user")), std::vector<std::string>{"tunnel-user"});
  auto stats = user_stats_from(recorded("get_user"));
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(*stats, (std::map<std::string, std::string>{{"loginCount", "0"},
                                                        {"recvBroadcastBytes", "0"},
                                                        {"recvUnicastBytes", "0"},
                                                        {"sendBroadcastBytes", "0"},
                                                        {"sendUnicastBytes", "0"}}));
}

TEST(RecordedReplies, SecureNatOptionsOverOneReadAreWhole) {
  auto options = elements_from(recorded("get_secure_nat_option"));
  EXPECT_EQ(options.at("RpcHubName"), std::vector<std::string>{"BRIDGE"});
  EXPECT_THAT(options, Contains(Key("DhcpLeaseIPEnd")));
  EXPECT_THAT(options, Contains(Key("MacAddress")));
}

// A call the bridge refuses comes back with only an error code, which the commands do not read.
TEST(RecordedReplies, RefusedCallCarriesAnErrorCode) {
  EXPECT_EQ(recorded("delete_link_missing"), (Response{{"error", {Value{std::uint32_t{29}}}}}));
}

}  // namespace
}  // namespace vx::vpnrpc
