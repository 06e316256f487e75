#include "log/vpn_log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fake_syslog.hpp"

namespace vx::log::vpn {
namespace {

struct Call {
  std::string op;
  std::string text;
  bool operator==(const Call&) const = default;
};

class RecordingLogger final : public Logger {
 public:
  void debugf(Site, std::string_view text) override {
    calls.push_back({"debugf", std::string(text)});
  }
  void errorf(Site, std::string_view text) override {
    calls.push_back({"errorf", std::string(text)});
  }
  void infof(Site, std::string_view text) override {
    calls.push_back({"infof", std::string(text)});
  }
  void warnf(Site, std::string_view text) override {
    calls.push_back({"warnf", std::string(text)});
  }
  std::vector<Call> calls;
};

class VpnLog : public ::testing::Test {
 protected:
  void TearDown() override { set_logger(nullptr); }
};

TEST_F(VpnLog, FormsReachTheirOperation) {
  auto logger = std::make_shared<RecordingLogger>();
  set_logger(logger);

  info("Connected to ", std::string("127.0.0.1"), " port ", 443);
  error("Session failed: ", Error("timeout"));
  infof("Hub %s has %d sessions", std::string("BRIDGE"), 2);
  errorf("RPC error %d", 7);
  verbose(3).info("Sent ", 10, 20);
  verbose(0).infof("pack of %d bytes", 64);

  const std::vector<Call> want = {
      {"infof", "Connected to 127.0.0.1 port 443"},
      {"errorf", "Session failed: timeout"},
      {"infof", "Hub BRIDGE has 2 sessions"},
      {"errorf", "RPC error 7"},
      {"debugf", "Sent 10 20"},
      {"debugf", "pack of 64 bytes"},
  };
  EXPECT_EQ(logger->calls, want);
}

TEST_F(VpnLog, JoinedTextIsNotTakenAsAFormat) {
  auto logger = std::make_shared<RecordingLogger>();
  set_logger(logger);
  info("100%d done");
  ASSERT_EQ(logger->calls.size(), 1U);
  EXPECT_EQ(logger->calls[0].text, "100%d done");
}

TEST_F(VpnLog, NothingIsLoggedBeforeALoggerIsInstalled) {
  testing::FakeSyslog syslog;
  init_logger("Vx-Agent ", std::nullopt, false, {syslog.path(), std::chrono::milliseconds(0)});
  info("discarded");
  verbose(1).info("discarded");
  EXPECT_TRUE(syslog.empty());
}

TEST_F(VpnLog, AgentLoggerWritesAtTheSeverityOfEachForm) {
  testing::FakeSyslog syslog;
  init_logger("Vx-Agent ", std::nullopt, false, {syslog.path(), std::chrono::milliseconds(0)});
  install_agent_logger();

  const int line = __LINE__ + 1;
  verbose(5).info("verbose line");
  infof("info %d", 1);
  errorf("error %d", 2);

  const std::string position = "vpn_log_test.cpp:" + std::to_string(line) + " ";
  const auto first = syslog.receive().value_or("");
  EXPECT_EQ(first.substr(0, 4), "<47>");
  EXPECT_NE(first.find("]: " + position + "verbose line\n"), std::string::npos) << first;
  EXPECT_EQ(syslog.receive().value_or("").substr(0, 4), "<46>");
  EXPECT_EQ(syslog.receive().value_or("").substr(0, 4), "<43>");
}

}  // namespace
}  // namespace vx::log::vpn
