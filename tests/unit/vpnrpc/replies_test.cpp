#include "vpnrpc/replies.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vx::vpnrpc {
namespace {

using ::testing::ElementsAre;

Value u32(std::uint32_t v) {
  return Value{v};
}
Value u64(std::uint64_t v) {
  return Value{v};
}
Value text(std::string v) {
  return Value{std::move(v)};
}

std::string error_of(const auto& result) {
  return result.has_value() ? std::string("no error") : result.error().message();
}

Response two_links() {
  return {{"AccountName", {text("a"), text("b")}},
          {"ConnectedHubName", {text("BRIDGE"), text("BRIDGE")}},
          {"Hostname", {text("h1"), text("h2")}},
          {"Online", {u32(0), u32(5)}},
          {"Connected", {u32(1), u32(0)}},
          {"ConnectedTime", {u64(1700000000123), u64(0)}},
          {"LastError", {u32(0), u32(0xFFFFFFFF)}}};
}

TEST(EnumLinkReply, BuildsLinks) {
  auto links = links_from(two_links());
  ASSERT_TRUE(links.has_value()) << error_of(links);
  ASSERT_EQ(links->size(), 2U);
  const auto& a = (*links)[0];
  EXPECT_EQ(a.name, "a");
  EXPECT_EQ(a.hub, "BRIDGE");
  EXPECT_EQ(a.peer, "h1");
  EXPECT_FALSE(a.online);
  EXPECT_TRUE(a.connected);
  // Milliseconds since 1970 UTC.
  EXPECT_EQ(a.connected_time.time_since_epoch(), std::chrono::milliseconds(1700000000123));
  const auto& b = (*links)[1];
  EXPECT_TRUE(b.online);  // any value but 0
  EXPECT_FALSE(b.connected);
  EXPECT_EQ(b.last_error, -1);
}

TEST(EnumLinkReply, NoLinksIsAnEmptyList) {
  auto links = links_from(Response{{"NumLink", {u32(0)}}});
  ASSERT_TRUE(links.has_value());
  EXPECT_TRUE(links->empty());
}

TEST(EnumLinkReply, InvalidReplies) {
  struct Case {
    const char* element;
    std::vector<Value> values;  // replaces the element; empty vector erases it
    const char* error;
  };
  const Case cases[] = {
      {"Hostname", {text("h1")}, "invalid response: different length"},
      {"LastError", {}, "invalid response: different length"},
      {"Online", {text("yes"), u32(1)}, "invalid response: not a boolean value"},
      {"Connected", {u32(1), u64(1)}, "invalid response: not a boolean value"},
      {"LastError", {u32(0), text("x")}, "invalid response: not an integer value"},
      {"ConnectedTime", {u32(1), u32(2)}, "invalid response: not an integer value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    auto reply = two_links();
    if (c.values.empty()) {
      reply.erase(c.element);
    } else {
      reply[c.element] = c.values;
    }
    EXPECT_EQ(error_of(links_from(reply)), c.error);
  }
}

TEST(EnumListenerReply, PortsWithTheirFlags) {
  auto listeners = listeners_from(Response{{"Ports", {u32(65536 + 443), u32(992), u32(992)}},
                                           {"Enables", {u32(1), u32(1), u32(0)}}});
  ASSERT_TRUE(listeners.has_value()) << error_of(listeners);
  // The port keeps its low 16 bits; a port listed twice keeps its last flag.
  EXPECT_EQ(*listeners, (std::map<std::uint16_t, bool>{{443, true}, {992, false}}));

  auto none = listeners_from(Response{});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());

  EXPECT_EQ(error_of(listeners_from(Response{{"Ports", {u32(1)}}})),
            "invalid response: different length");
  EXPECT_EQ(error_of(listeners_from(Response{{"Ports", {text("1")}}, {"Enables", {u32(1)}}})),
            "invalid response: not an integer value");
  EXPECT_EQ(error_of(listeners_from(Response{{"Ports", {u32(1)}}, {"Enables", {u64(1)}}})),
            "invalid response: not a boolean value");
}

TEST(EnumLocalBridgeReply, CountGivesTheBridges) {
  Response reply{{"NumItem", {u32(1)}},
                 {"DeviceName", {text("vxtun0")}},
                 {"HubNameLB", {text("BRIDGE")}},
                 {"Online", {u32(1)}},
                 {"Active", {u32(1)}},
                 {"TapMode", {u32(0)}}};
  auto bridges = bridges_from(reply);
  ASSERT_TRUE(bridges.has_value()) << error_of(bridges);
  EXPECT_THAT(*bridges, ElementsAre(Bridge{"vxtun0", "BRIDGE", true, true, false}));

  auto none = bridges_from(Response{{"NumItem", {u32(0)}}});
  ASSERT_TRUE(none.has_value()) << error_of(none);
  EXPECT_TRUE(none->empty());

  auto more = reply;
  more["NumItem"] = {u32(2)};
  EXPECT_EQ(error_of(bridges_from(more)), "invalid response: different length");
  auto no_count = reply;
  no_count.erase("NumItem");
  EXPECT_EQ(error_of(bridges_from(no_count)), "invalid response: not an integer value");
  auto bad_flag = reply;
  bad_flag["Active"] = {text("1")};
  EXPECT_EQ(error_of(bridges_from(bad_flag)), "invalid response: not a boolean value");
}

TEST(FlushReply, ExactlyOneInteger) {
  EXPECT_EQ(flush_result_from(Response{{"IntValue", {u32(0xFFFFFFFE)}}}), -2);
  EXPECT_EQ(error_of(flush_result_from(Response{{"IntValue", {u32(1), u32(2)}}})),
            "invalid response: expected 1 value");
  EXPECT_EQ(error_of(flush_result_from(Response{})), "invalid response: expected 1 value");
  EXPECT_EQ(error_of(flush_result_from(Response{{"IntValue", {text("1")}}})),
            "invalid response: not an integer value");
}

TEST(NamesReply, TextsInOrder) {
  EXPECT_EQ(names_from(Response{{"Name", {text("s2"), text("s1")}}}),
            (std::vector<std::string>{"s2", "s1"}));
  EXPECT_EQ(names_from(Response{}), std::vector<std::string>{});
  EXPECT_EQ(error_of(names_from(Response{{"Name", {u32(1)}}})),
            "invalid response: not a string value");
}

TEST(UserStatsReply, KnownElementsInDecimal) {
  auto stats =
      user_stats_from(Response{{"Send.BroadcastBytes", {u64(1), u64(18446744073709551615U)}},
                               {"Recv.UnicastBytes", {u64(42)}},
                               {"Other", {u32(3)}}});
  ASSERT_TRUE(stats.has_value());
  // No "NumLogin": no "loginCount"; several values: the last.
  EXPECT_EQ(*stats,
            (std::map<std::string, std::string>{{"sendBroadcastBytes", "18446744073709551615"},
                                                {"recvUnicastBytes", "42"}}));
  auto logins = user_stats_from(Response{{"NumLogin", {u32(7)}}});
  EXPECT_EQ(logins->at("loginCount"), "7");
  EXPECT_FALSE(user_stats_from(Response{{"NumLogin", {u64(7)}}}).has_value());
}

TEST(ElementsReply, EveryValueAsText) {
  EXPECT_EQ(elements_from(Response{{"A", {u32(1), text("x")}}, {"B", {u64(2)}}, {"C", {}}}),
            (ElementMap{{"A", {"1", "x"}}, {"B", {"2"}}, {"C", {}}}));
}

TEST(ListenerSteps, MakeTheSetEqualToTheWantedPorts) {
  using A = ListenerStep::Action;
  struct Case {
    const char* what;
    std::map<std::uint16_t, bool> current;
    std::vector<std::uint16_t> wanted;
    std::vector<ListenerStep> steps;
  };
  const Case cases[] = {
      {"disabled wanted port enabled, others deleted",
       {{443, false}, {992, true}, {5555, true}},
       {443},
       {{A::enable, 443}, {A::remove, 992}, {A::remove, 5555}}},
      {"nothing there", {}, {443}, {{A::create, 443}}},
      {"already right", {{443, true}}, {443}, {}},
      {"wanted order kept", {}, {992, 443}, {{A::create, 992}, {A::create, 443}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(listener_steps(c.current, c.wanted), c.steps);
  }
}

}  // namespace
}  // namespace vx::vpnrpc
