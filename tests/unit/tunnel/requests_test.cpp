#include "tunnel/requests.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <string>
#include <vector>

#include "msg/message.hpp"

namespace vx::tunnel {
namespace {

msg::Data data(const char* json) {
  return boost::json::parse(json).as_object();
}

TEST(TunnelRequests, OpenTunnelCommandsAndKinds) {
  struct Case {
    const char* json;
    OpenTunnelRequest parsed;
  };
  const std::vector<Case> cases = {
      {R"({"ConnectionName":"t1","BridgeCommand":"[A,B]"})", {"t1", false, {"A", "B"}}},
      {R"({"ConnectionName":"t1","BridgeCommand":"[A, B]"})", {"t1", false, {"A", " B"}}},
      {R"({"ConnectionName":"t1","BridgeCommand":"[[A]]"})", {"t1", false, {"A"}}},
      {R"({"ConnectionName":"t1","BridgeCommand":"[]"})", {"t1", false, {""}}},
      {R"({"ConnectionName":"t1","BridgeCommand":"A,,B"})", {"t1", false, {"A", "", "B"}}},
      {R"({"ConnectionName":"t1","BridgeCommand":"[A[x],B]","ConnectionType":"pdn"})",
       {"t1", true, {"A[x]", "B"}}},
      {R"({"ConnectionName":"t1","BridgeCommand":"A","ConnectionType":"sra"})",
       {"t1", false, {"A"}}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_open_tunnel(data(c.json));
    ASSERT_TRUE(parsed) << c.json << ": " << parsed.error().message();
    EXPECT_EQ(*parsed, c.parsed) << c.json;
  }
}

TEST(TunnelRequests, OpenTunnelRefusals) {
  struct Case {
    msg::Data data;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {msg::Data(), "ConnectionName"},
      {data(R"({"ConnectionName":7,"BridgeCommand":"[A]"})"), "ConnectionName"},
      {data(R"({"ConnectionName":"t1"})"), "BridgeCommand"},
      {data(R"({"ConnectionName":"t1","BridgeCommand":["A"]})"), "BridgeCommand"},
      {data(R"({"ConnectionName":"t1","BridgeCommand":"A","ConnectionType":"PDN"})"),
       "unrecognized tunnel type"},
      {data(R"({"ConnectionName":"t1","BridgeCommand":"A","ConnectionType":null})"),
       "ConnectionType"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_open_tunnel(c.data);
    ASSERT_FALSE(parsed) << c.reason;
    EXPECT_TRUE(parsed.error().message().starts_with("invalid data: ")) << parsed.error().message();
    EXPECT_NE(parsed.error().message().find(c.reason), std::string::npos)
        << parsed.error().message();
  }
}

TEST(TunnelRequests, AnswersAreFailedWithTheOutcomeInTheMessage) {
  msg::Message request;
  request.request_id = "r-1";
  request.device_id = "dev";
  request.type = msg::MessageType::kCloseTunnel;
  for (const bool success : {true, false}) {
    const auto answer = tunnel_response(request, msg::MessageType::kCloseTunnelResponse, success);
    EXPECT_EQ(answer.request_id, "r-1");
    EXPECT_EQ(answer.device_id, "dev");
    EXPECT_EQ(answer.type, msg::MessageType::kCloseTunnelResponse);
    EXPECT_EQ(answer.state, msg::MessageState::kFailed);
    EXPECT_EQ(answer.cls, msg::kDeviceMessageClass);
    ASSERT_TRUE(answer.data);
    EXPECT_EQ(boost::json::serialize(*answer.data),
              success ? R"({"message":"success"})" : R"({"message":"failed"})");
  }
}

}  // namespace
}  // namespace vx::tunnel
