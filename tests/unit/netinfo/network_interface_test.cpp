#include "netinfo/network_interface.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "log/log.hpp"
#include "network_namespace.hpp"

namespace vx::netinfo {
namespace {

using fixtures::NetworkNamespace;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

class NetworkInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::init_logger("test", log::StdoutOptions{}, false);
    if (!namespace_.usable()) GTEST_SKIP() << "needs root and iproute2 for a network namespace";
  }

  NetworkNamespace namespace_;
};

TEST_F(NetworkInterfaceTest, ReportsFlagsHardwareAddressAndIpv4Addresses) {
  ASSERT_TRUE(NetworkNamespace::ip("link add x type veth peer name lo7"));
  ASSERT_TRUE(NetworkNamespace::ip("link set x address 02:00:5e:10:2a:fb"));
  ASSERT_TRUE(NetworkNamespace::ip("addr add 10.1.2.3/24 dev x"));
  ASSERT_TRUE(NetworkNamespace::ip("addr add 10.9.8.7/16 dev x"));
  ASSERT_TRUE(NetworkNamespace::ip("addr add fd00::1/64 dev x"));
  ASSERT_TRUE(NetworkNamespace::ip("addr add 10.4.5.6/24 dev lo7"));
  ASSERT_TRUE(NetworkNamespace::ip("link set x up"));

  const auto x = get_network_interface_by_name("x");
  ASSERT_TRUE(x) << x.error().message();
  EXPECT_EQ(x->name, "x");
  EXPECT_EQ(x->mac_address, "02:00:5e:10:2a:fb");
  EXPECT_THAT(x->ip_addresses, UnorderedElementsAre("10.1.2.3/24", "10.9.8.7/16"));
  EXPECT_TRUE(x->up);
  EXPECT_TRUE(x->broadcast);
  EXPECT_TRUE(x->multicast);
  EXPECT_FALSE(x->loopback);
  EXPECT_FALSE(x->pointtopoint);

  // Whatever begins with "lo" has its addresses left out.
  const auto lo7 = get_network_interface_by_name("lo7");
  ASSERT_TRUE(lo7);
  EXPECT_THAT(lo7->ip_addresses, IsEmpty());
  EXPECT_FALSE(lo7->up);
}

TEST_F(NetworkInterfaceTest, TheLoopbackHasNoHardwareAddress) {
  ASSERT_TRUE(NetworkNamespace::ip("link set lo up"));
  const auto lo = get_network_interface_by_name("lo");
  ASSERT_TRUE(lo);
  EXPECT_EQ(*lo, (NetworkInterface{"lo", "", {}, true, false, true, false, false}));
}

TEST(NetworkInterfaceLookupTest, AnUnknownNameIsAnError) {
  for (const std::string name : {"vx-none9", "", "an-interface-name-far-too-long"}) {
    const auto found = get_network_interface_by_name(name);
    ASSERT_FALSE(found) << name;
    EXPECT_EQ(found.error().message(), "route ip+net: no such network interface");
  }
}

}  // namespace
}  // namespace vx::netinfo
