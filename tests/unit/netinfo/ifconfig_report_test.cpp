#include "netinfo/ifconfig_report.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <cstdint>
#include <limits>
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

// The block of interface `name` in a recorded report, without the blank line after it.
std::string block_of(const std::string& name) {
  const std::string text = report("ifconfig-veth.txt");
  const std::size_t start = text.find(name + " ");
  return text.substr(start, text.find("\n\n", start) - start);
}

class IfconfigReportTest : public ::testing::Test {
 protected:
  void SetUp() override { log::init_logger("test", log::StdoutOptions{}, false); }

  // Parses `text` and keeps what was logged meanwhile in logged_.
  InterfaceTable parse(const std::string& text) {
    log::TestSink sink;
    InterfaceTable table = parse_ifconfig(text);
    logged_ = sink.text();
    return table;
  }

  std::string logged_;
};

TEST_F(IfconfigReportTest, KeepsInterfacesNamedByLettersAndADigitThatHaveAnIpv4Address) {
  const InterfaceTable table = parse(report("ifconfig-veth.txt"));

  // lo is a loopback, wwan0 has no IPv4 address and br-lan no digit; eth10 is cut to one digit.
  EXPECT_THAT(table, ElementsAre(Key("eth0"), Key("eth1"), Key("peer7"), Key("wwan1")));
  EXPECT_EQ(table.at("eth0"), (InterfaceData{"eth0", true, "FA:B1:F3:81:7B:C1", "192.168.1.1",
                                             "255.255.255.0", 2, 0, 3, 0, 180, 266}));
  EXPECT_EQ(table.at("eth1"), (InterfaceData{"eth1", true, "12:00:14:3D:1A:BA", "10.20.30.40",
                                             "255.255.0.0", 3, 0, 1, 0, 266, 90}));
  // Configured up is not running: wwan1 has no carrier, peer7 is down.
  EXPECT_FALSE(table.at("wwan1").up);
  EXPECT_FALSE(table.at("peer7").up);
  EXPECT_EQ(table.at("wwan1").netmask, "255.255.255.252");

  EXPECT_THAT(logged_, HasSubstr("Skipping interface lo        Link encap:Local Loopback"));
  EXPECT_THAT(logged_, HasSubstr("Unable to parse Interface br-lan\n"));
  EXPECT_THAT(logged_, HasSubstr("Unable to parse Interface wwan0\n"));
  EXPECT_THAT(logged_, HasSubstr("Parsed interface {eth0 true FA:B1:F3:81:7B:C1 192.168.1.1 "
                                 "255.255.255.0 2 0 3 0 180 266}"));
}

TEST_F(IfconfigReportTest, ReadsEachCounterFromItsOwnFieldAndZeroWhenPastSigned64Bits) {
  const InterfaceTable table = parse(report("ifconfig-edited-counters.txt"));

  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(table.at("eth0"), (InterfaceData{"eth0", true, "FA:B1:F3:81:7B:C1", "192.168.1.1",
                                             "255.255.255.0", kMax, 3, 0, 0, 0, 0}));
  EXPECT_EQ(table.at("eth1"), (InterfaceData{"eth1", true, "12:00:14:3D:1A:BA", "10.20.30.40",
                                             "255.255.0.0", 123456, 7, 654321, 9, 5000000000, 42}));
}

// The name pattern takes letters, the six characters between Z and a, and one digit.
TEST_F(IfconfigReportTest, NamesFollowTheLettersAndOneDigitRule) {
  const std::string block = block_of("eth0");
  const auto renamed = [&block](const std::string& name) {
    return name + block.substr(std::string("eth0").size());
  };
  struct Case {
    std::string name;
    std::vector<std::string> recorded;
  };
  const std::vector<Case> cases = {
      {"wwan0", {"wwan0"}}, {"eth10", {"eth1"}},  {"br_lan0", {"br_lan0"}},
      {"br^1", {"br^1"}},   {"br-lan0", {}},      {"ppp", {}},
      {"7", {"7"}},         {"WWAN1", {"WWAN1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> names;
    for (const auto& [name, data] : parse(renamed(c.name))) names.push_back(name);
    EXPECT_EQ(names, c.recorded);
  }
}

TEST_F(IfconfigReportTest, SplitsAtBlankLinesAndSkipsEmptyAndLoopbackBlocks) {
  const std::string eth0 = block_of("eth0");
  const std::string lo = block_of("lo");

  EXPECT_THAT(parse(""), IsEmpty());
  EXPECT_THAT(parse("\n\n  \n\n\t\n"), IsEmpty());
  EXPECT_THAT(logged_, Not(HasSubstr("Unable to parse")));
  EXPECT_THAT(parse(lo + "\n\n" + eth0 + "\n\n\n\n\n"), ElementsAre(Key("eth0")));
  // Without a blank line between them the two are one block, which the loopback's flag skips.
  EXPECT_THAT(parse(eth0 + "\n" + lo), IsEmpty());
}

TEST(InterfaceDataTest, JsonFormHasTheReportKeysInOrderAndTablesKeepTheirKeys) {
  const InterfaceData data{
      "eth0", true, "FA:B1:F3:81:7B:C1", "192.168.1.1", "255.255.255.0", 1, 2, 3, 4, 5, 6};
  EXPECT_EQ(boost::json::serialize(to_json(data)),
            R"({"name":"eth0","up":true,"macAddress":"FA:B1:F3:81:7B:C1",)"
            R"("ipAddress":"192.168.1.1","netmask":"255.255.255.0","rxPackets":1,"rxErrors":2,)"
            R"("txPackets":3,"txErrors":4,"rxBytes":5,"txBytes":6})");
  EXPECT_EQ(to_json(InterfaceTable{{"eth0", data}}),
            (boost::json::object{{"eth0", to_json(data)}}));
}

}  // namespace
}  // namespace vx::netinfo
