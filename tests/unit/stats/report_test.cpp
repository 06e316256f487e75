// What the reports hold, and the answers to GetStats and GetInitStats.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "log/test_sink.hpp"
#include "msg/constructors.hpp"
#include "stats/init_stats_data.hpp"
#include "stats/network_entries.hpp"
#include "stats/report_builder.hpp"
#include "stats_fixture.hpp"

namespace vx::stats {
namespace {

namespace asio = boost::asio;
using fixtures::SourceData;
namespace json = boost::json;
using fixtures::awaitable;
using fixtures::StatsFixture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

std::vector<std::string> keys(const json::object& object) {
  std::vector<std::string> names;
  for (const auto& member : object) names.emplace_back(member.key());
  return names;
}

json::object interface(const std::string& name, std::int64_t rx_bytes) {
  json::object record = empty_interface(name);
  record["up"] = true;
  record["ipAddress"] = "10.1.2.3";
  record["rxBytes"] = rx_bytes;
  return record;
}

json::object route(const std::string& gateway, const std::string& flags) {
  return json::object{{"name", "0.0.0.0"}, {"gateway", gateway}, {"flags", flags}};
}

TEST(NetworkEntriesTest, LanIsEth0AndWanPrefersWwan0ThenWwan1ThenAnEmptyRecordNamedWan) {
  struct Case {
    json::object interfaces;
    std::string lan;
    std::string wan;
  };
  const Case cases[] = {
      {{{"eth0", interface("eth0", 1)},
        {"wwan1", interface("wwan1", 3)},
        {"wwan0", interface("wwan0", 2)}},
       "eth0",
       "wwan0"},
      {{{"eth1", interface("eth1", 1)}, {"wwan1", interface("wwan1", 3)}}, "", "wwan1"},
      {{}, "", "wan"},
  };
  for (const auto& c : cases) {
    const json::object lan = lan_interface(c.interfaces);
    const json::object wan = wan_interface(c.interfaces);
    EXPECT_EQ(lan.at("name"), json::value(c.lan));
    EXPECT_EQ(wan.at("name"), json::value(c.wan));
    if (const auto* found = c.interfaces.if_contains(c.wan)) EXPECT_EQ(wan, found->as_object());
  }
  // An absent interface reports every field, each empty, false or zero.
  EXPECT_EQ(wan_interface({}), json::parse(R"({"name":"wan","up":false,"macAddress":"",
      "ipAddress":"","netmask":"","rxPackets":0,"rxErrors":0,"txPackets":0,"txErrors":0,
      "rxBytes":0,"txBytes":0})"));
}

TEST(NetworkEntriesTest, GatewayComesFromARouteFlaggedG) {
  EXPECT_EQ(default_gateway({}), "");
  EXPECT_EQ(default_gateway({{"10.0.0.0", route("0.0.0.0", "U")}}), "");
  EXPECT_EQ(default_gateway(
                {{"10.0.0.0", route("0.0.0.0", "U")}, {"0.0.0.0", route("192.168.1.254", "UG")}}),
            "192.168.1.254");
}

TEST(InitStatsDataTest, IdentityTextsLoseTheirZeroPaddingAndTheModelItsLineFeeds) {
  using namespace std::string_literals;
  log::init_logger("test", log::StdoutOptions{}, false);
  fixtures::TempDir dir;
  const std::string model_file = dir.path() + "/product";
  std::ofstream(model_file) << "\nEM7455 LTE\n\n";
  const DeviceIdentity identity{"356938035643809\0\0\0\0\0"s, "\0\0+15551234567\0\0\0\0"s,
                                "SWI9X30C_02.24.05.06\0\0\0\0"s, "AT\0T\0\0\0"s,
                                "VX1000-123456\0\0\0\0\0\0\0"s};

  EXPECT_EQ(get_init_stats_data(identity, model_file),
            (json::object{{"imei", "356938035643809"},
                          {"phone", "+15551234567"},
                          {"radio", "SWI9X30C_02.24.05.06"},
                          {"firmwareCarrier", "AT\0T"s},
                          {"radioCardModel", "EM7455 LTE"},
                          {"sn", "VX1000-123456"}}));

  EXPECT_EQ(zero_trimmed(std::string(20, '\0')), "");
  // No product name takes more than a page; a longer file is not read.
  std::ofstream(dir.path() + "/huge") << std::string(5000, 'M');
  for (const auto* unreadable : {"/missing", "/huge"}) {
    SCOPED_TRACE(unreadable);
    log::TestSink sink;
    EXPECT_EQ(read_radio_card_model(dir.path() + unreadable), "");
    EXPECT_THAT(sink.text(), HasSubstr("Failed to read /sys/bus/usb/devices/1-2/product"));
  }
}

class ReportTest : public StatsFixture {
 protected:
  SourceData data() const {
    SourceData d;
    d.interfaces = {{"eth0", interface("eth0", 100)}, {"wwan1", interface("wwan1", 200)}};
    d.routes = {{"0.0.0.0", route("10.64.0.1", "UG")}};
    return d;
  }
};

// The bridge's set-up may end after the notifier was built: each report asks anew.
TEST_F(ReportTest, AllowTunnelIsReadAtEachReport) {
  bool bridge_ready = false;
  const ReportBuilder reports(
      *system_, fixtures::fixed_sources(data()), state_file_, dc_reason_,
      [&bridge_ready] { return bridge_ready; }, paths_.radio_model_file());
  std::vector<json::value> seen;
  run([](const ReportBuilder& builder, StatsFixture& f, bool& ready,
         std::vector<json::value>& out) -> awaitable<void> {
    out.push_back((co_await builder.get_stats_data()).at("allowTunnel"));
    ready = true;
    out.push_back((co_await builder.get_stats_data()).at("allowTunnel"));
    co_await f.shut_down();
  }(reports, *this, bridge_ready, seen));
  EXPECT_EQ(seen, (std::vector<json::value>{false, true}));
}

TEST_F(ReportTest, DeviceStatesFollowTheStateFileAndAreNullWhenItCannotBeRead) {
  const ReportBuilder reports(
      *system_, fixtures::fixed_sources(data()), state_file_, dc_reason_, [] { return false; },
      paths_.radio_model_file());
  std::vector<json::value> seen;
  run([](const ReportBuilder& builder, StatsFixture& f,
         std::vector<json::value>& out) -> awaitable<void> {
    auto info = api::default_agent_file_info();
    (*info.remote_commands)["roCommandsEnabled"] = "true";
    EXPECT_TRUE(f.state_file_.store(info));
    out.push_back((co_await builder.get_stats_data()).at("deviceStates"));
    std::filesystem::remove(f.state_file_.path());
    out.push_back((co_await builder.get_stats_data()).at("deviceStates"));
    co_await f.shut_down();
  }(reports, *this, seen));
  EXPECT_THAT(seen, ElementsAre(json::parse(R"({"roCommandsEnabled":"true",
                                                "rwCommandsEnabled":"false"})"),
                                nullptr));
}

TEST_F(ReportTest, GetStatsIsAnsweredWithTheRequestsIdentifiersAndThePeriodicReport) {
  dc_reason_ = {"Tue Mar  5 07:08:09 UTC 2024", "read: connection reset by peer"};
  auto stats = make_notifier(data());
  auto request = std::make_shared<const msg::Message>(
      msg::Message{"req-7", "dev-9", msg::MessageType::kGetStats, "", {}, false, std::nullopt});
  msg::Message answer;
  run([](Stats& notifier, conn::IncomingRef req, StatsFixture& f,
         msg::Message& out) -> awaitable<void> {
    asio::co_spawn(co_await asio::this_coro::executor, notifier.send(req), asio::detached);
    out = co_await f.next_message();
    co_await f.shut_down();
  }(*stats, request, *this, answer));

  EXPECT_EQ(answer.request_id, "req-7");
  EXPECT_EQ(answer.device_id, "dev-9");
  EXPECT_EQ(answer.type, msg::MessageType::kStatsNotify);
  EXPECT_EQ(answer.cls, msg::kDeviceMessageClass);
  EXPECT_EQ(answer.state, msg::MessageState::kCompleted);
  EXPECT_FALSE(answer.partial);
  ASSERT_TRUE(answer.data);
  const json::object& report = *answer.data;
  EXPECT_THAT(keys(report), UnorderedElementsAre("system", "lan", "wan", "gateway", "cell",
                                                 "allowTunnel", "deviceStates", "debugInfo",
                                                 "lastDisConnectTime", "lastDisConnectReason"));
  EXPECT_EQ(report.at("system").at("serialNumber"), json::value(fixtures::kSerialNumber));
  EXPECT_EQ(report.at("lan"), json::value(interface("eth0", 100)));
  EXPECT_EQ(report.at("wan"), json::value(interface("wwan1", 200)));
  EXPECT_EQ(report.at("gateway"), json::value("10.64.0.1"));
  EXPECT_EQ(report.at("cell"), json::value(SourceData().cell));
  EXPECT_EQ(report.at("allowTunnel"), json::value(true));
  EXPECT_EQ(report.at("debugInfo"), json::value(SourceData().debug_info));
  EXPECT_EQ(report.at("lastDisConnectTime"), json::value("Tue Mar  5 07:08:09 UTC 2024"));
  EXPECT_EQ(report.at("lastDisConnectReason"), json::value("read: connection reset by peer"));
}

TEST_F(ReportTest, GetInitStatsIsAnsweredWithTheRequestsIdentifiersAndTheIdentityTexts) {
  using namespace std::string_literals;
  SourceData d;
  d.identity.imei_no = "356938035643809\0\0\0\0\0"s;
  auto stats = make_notifier(d);
  auto request = std::make_shared<const msg::Message>(
      msg::Message{"req-8", "dev-9", msg::MessageType::kGetInitStats, "", {}, false, std::nullopt});
  msg::Message answer;
  run([](Stats& notifier, conn::IncomingRef req, StatsFixture& f,
         msg::Message& out) -> awaitable<void> {
    asio::co_spawn(co_await asio::this_coro::executor, notifier.send_init(req), asio::detached);
    out = co_await f.next_message();
    co_await f.shut_down();
  }(*stats, request, *this, answer));

  EXPECT_EQ(answer.request_id, "req-8");
  EXPECT_EQ(answer.device_id, "dev-9");
  EXPECT_EQ(answer.type, msg::MessageType::kInitStatsNotify);
  EXPECT_EQ(answer.state, msg::MessageState::kCompleted);
  ASSERT_TRUE(answer.data);
  EXPECT_THAT(keys(*answer.data),
              ElementsAre("imei", "phone", "radio", "firmwareCarrier", "radioCardModel", "sn"));
  EXPECT_EQ(answer.data->at("imei"), json::value("356938035643809"));
}

}  // namespace
}  // namespace vx::stats
