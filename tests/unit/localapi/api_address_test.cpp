#include "localapi/api_address.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/log.hpp"
#include "log/test_sink.hpp"

namespace vx::localapi {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class ApiAddressTest : public ::testing::Test {
 protected:
  void SetUp() override { log::init_logger("test", log::StdoutOptions{}, false); }
};

TEST_F(ApiAddressTest, UnixAndTcpAddressesGiveTheNetworkAndWhereToListen) {
  struct Case {
    std::string address;
    ApiAddress expected;
  };
  const std::vector<Case> cases = {
      {"unix:///var/run/agent.sock", {Network::unix_socket, "", "", "/var/run/agent.sock"}},
      {"UNIX:///tmp/a%20b.sock", {Network::unix_socket, "", "", "/tmp/a b.sock"}},
      {"tcp://127.0.0.1:8090", {Network::tcp, "127.0.0.1", "8090", ""}},
      {"tcp://localhost:8090/ignored", {Network::tcp, "localhost", "8090", ""}},
      {"tcp://[::1]:8090", {Network::tcp, "::1", "8090", ""}},
      {"tcp://:8090", {Network::tcp, "", "8090", ""}},
      {"//127.0.0.1:8090", {Network::tcp, "127.0.0.1", "8090", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const auto parsed = parse_api_address(c.address);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(*parsed, c.expected);
  }
}

TEST_F(ApiAddressTest, LogsWhatWasParsed) {
  log::TestSink sink;
  ASSERT_TRUE(parse_api_address("tcp://127.0.0.1:8090"));
  ASSERT_TRUE(parse_api_address("unix:///var/run/agent.sock"));
  const std::string logged = sink.text();

  EXPECT_THAT(logged, HasSubstr("Parsed URL scheme=tcp host=127.0.0.1:8090 path=\n"));
  EXPECT_THAT(logged, HasSubstr("Parsed URL scheme=unix host= path=/var/run/agent.sock\n"));
}

TEST_F(ApiAddressTest, OtherSchemesAreRefusedWithoutALogLine) {
  // "localhost:8090" reads as the scheme "localhost" with the path "8090".
  for (const std::string address : {"http://127.0.0.1:8090", "localhost:8090", "udp://:53"}) {
    SCOPED_TRACE(address);
    log::TestSink sink;
    const auto parsed = parse_api_address(address);
    const std::string logged = sink.text();
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message(), "Invalid protocol " + address);
    EXPECT_THAT(logged, Not(HasSubstr("Invalid protocol")));
  }
}

TEST_F(ApiAddressTest, TextThatIsNotAUrlFailsAndIsLogged) {
  for (const std::string address : {"tcp://[::1:8090", "unix:///a%zz", "tcp://a b:1", ":8090"}) {
    SCOPED_TRACE(address);
    log::TestSink sink;
    const auto parsed = parse_api_address(address);
    const std::string logged = sink.text();
    ASSERT_FALSE(parsed);
    EXPECT_THAT(parsed.error().message(), StartsWith("parse \"" + address + "\": "));
    EXPECT_THAT(logged, HasSubstr("Failed to parse address " + address + "\n"));
    EXPECT_THAT(logged, Not(HasSubstr("Parsed URL")));
  }
}

}  // namespace
}  // namespace vx::localapi
