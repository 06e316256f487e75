#include <gtest/gtest.h>

#include <string>

#include "core/gofmt.hpp"
#include "msg/client_connect.hpp"
#include "msg/constructors.hpp"
#include "msg/message.hpp"
#include "msg/outgoing.hpp"

namespace vx::msg {
namespace {

TEST(Render, RecordsLikeGoStructs) {
  const Message request{.request_id = "r1",
                        .device_id = "dev",
                        .type = MessageType::kGetStats,
                        .cls = std::string(kDeviceMessageClass)};
  const Message answer =
      new_response(request, MessageType::kStatsNotify, boost::json::object{{"b", 2.0}, {"a", "x"}});
  const ClientConnect connect = new_connect("SN42", boost::json::object{{"upTime", 7}});
  struct Case {
    std::string got;
    const char* want;
  };
  const Case cases[] = {
      {core::gofmt("%v", request),
       "{r1 dev GetStats com.vantrex.device.messages.DeviceMessage None false map[]}"},
      {core::gofmt("%v", answer),
       "{r1 dev StatsNotify com.vantrex.device.messages.DeviceMessage Completed false "
       "map[a:x b:2]}"},
      {core::gofmt("%+v", answer),
       "{RequestId:r1 DeviceId:dev Type:StatsNotify "
       "Class:com.vantrex.device.messages.DeviceMessage State:Completed Partial:false "
       "Data:map[a:x b:2]}"},
      {core::gofmt("%v", Message{.state = static_cast<MessageState>(4)}), "{     false map[]}"},
      {core::gofmt("%v", connect), "{com.halvera.ws.common.ClientConnect SN42 map[upTime:7]}"},
      {core::gofmt("%+v", connect),
       "{Class:com.halvera.ws.common.ClientConnect ClientId:SN42 ClientAttributes:map[upTime:7]}"},
      {core::gofmt("%v", Outgoing(connect)),
       "{com.halvera.ws.common.ClientConnect SN42 map[upTime:7]}"},
      {core::gofmt("%s %d", MessageType::kGetStats, MessageType::kGetStats), "GetStats 9"},
      {core::gofmt("%s %d", MessageState::kFailed, MessageState::kFailed), "Failed 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace vx::msg
