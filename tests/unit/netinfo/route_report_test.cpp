#include "netinfo/route_report.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "log/test_sink.hpp"
#include "reports.hpp"

namespace vx::netinfo {
namespace {

using fixtures::report;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Key;
using ::testing::Not;

class RouteReportTest : public ::testing::Test {
 protected:
  void SetUp() override { log::init_logger("test", log::StdoutOptions{}, false); }

  // Parses `text` and keeps what was logged meanwhile in logged_.
  RouteTable parse(const std::string& text) {
    log::TestSink sink;
    RouteTable table = parse_route(text);
    logged_ = sink.text();
    return table;
  }

  std::string logged_;
};

TEST_F(RouteReportTest, ReadsEveryLineAfterTheHeadersWhoseInterfaceEndsInADigit) {
  const RouteTable table = parse(report("route-veth.txt"));

  // 10.77.0.0 and 172.16.5.0 go through br-lan, which has no digit.
  EXPECT_THAT(table, ElementsAre(Key("0.0.0.0"), Key("10.20.0.0"), Key("10.50.0.0"),
                                 Key("100.64.7.0"), Key("192.168.1.0")));
  // The interface name is cut to one digit, as in the interface table.
  EXPECT_EQ(table.at("0.0.0.0"),
            (RouteEntryData{"0.0.0.0", "10.20.0.1", "0.0.0.0", "UG", "0", "0", "0", "eth1"}));
  EXPECT_EQ(table.at("100.64.7.0"), (RouteEntryData{"100.64.7.0", "0.0.0.0", "255.255.255.252", "U",
                                                    "0", "0", "0", "wwan1"}));
  // Of two routes to one destination the later line stays.
  EXPECT_EQ(table.at("10.50.0.0"), (RouteEntryData{"10.50.0.0", "192.168.1.9", "255.255.0.0", "UG",
                                                   "20", "0", "0", "eth0"}));

  EXPECT_THAT(logged_, HasSubstr("Unable to parse route entry 10.77.0.0       172.16.5.1      "
                                 "255.255.0.0     UG    0      0        0 br-lan\n"));
  EXPECT_THAT(logged_, HasSubstr("Unable to parse route entry 172.16.5.0 "));
  EXPECT_THAT(logged_, Not(HasSubstr("Kernel IP routing table\n")));
  EXPECT_THAT(logged_, Not(HasSubstr("Destination")));
  EXPECT_THAT(logged_, HasSubstr("Skip route parse for empty route entry"));
  EXPECT_THAT(logged_, HasSubstr("Parsed route entry {0.0.0.0 10.20.0.1 0.0.0.0 UG 0 0 0 eth1}"));
}

TEST_F(RouteReportTest, NeverParsesTheFirstTwoLinesHoweverShortTheReport) {
  const std::string route =
      "0.0.0.0         10.20.0.1       0.0.0.0         UG    0      0        0 eth0";
  struct Case {
    std::string text;
    std::vector<std::string> destinations;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"Kernel IP routing table", {}},
      {"Kernel IP routing table\n", {}},
      {route + "\n" + route + "\n", {}},
      {"Kernel IP routing table\n" + route + "\n" + route, {"0.0.0.0"}},
      {"\n\n\n\n" + route + "\n\n", {"0.0.0.0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> destinations;
    for (const auto& [destination, entry] : parse(c.text)) destinations.push_back(destination);
    EXPECT_EQ(destinations, c.destinations);
    EXPECT_THAT(logged_, Not(HasSubstr("Unable to parse")));
  }
}

TEST_F(RouteReportTest, LogsLinesThatDoNotFitTheColumns) {
  const std::string headers = "Kernel IP routing table\nDestination Gateway Genmask\n";
  for (const std::string line :
       {"default         10.20.0.1       0.0.0.0         UG    0 0 0 eth0",
        "0.0.0.0         10.20.0.1       0.0.0.0         ug    0 0 0 br-lan",
        "0.0.0.0 10.20.0.1 0.0.0.0 XY 0 0 0 eth0", "garbage"}) {
    SCOPED_TRACE(line);
    EXPECT_THAT(parse(headers + line), IsEmpty());
    EXPECT_THAT(logged_, HasSubstr("Unable to parse route entry " + line + "\n"));
  }
}

TEST(RouteEntryDataTest, JsonFormHasTheReportKeysInOrderAndTablesKeepTheirKeys) {
  const RouteEntryData entry{"0.0.0.0", "10.0.0.1", "0.0.0.0", "UG", "5", "1", "7", "eth0"};
  EXPECT_EQ(boost::json::serialize(to_json(entry)),
            R"({"name":"0.0.0.0","gateway":"10.0.0.1","genmask":"0.0.0.0","flags":"UG",)"
            R"("metric":"5","references":"1","use":"7","interface":"eth0"})");
  EXPECT_EQ(to_json(RouteTable{{"0.0.0.0", entry}}),
            (boost::json::object{{"0.0.0.0", to_json(entry)}}));
}

}  // namespace
}  // namespace vx::netinfo
