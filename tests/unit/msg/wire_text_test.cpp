#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <limits>
#include <string>

#include "msg/client_connect.hpp"
#include "msg/constructors.hpp"
#include "msg/json_text.hpp"
#include "msg/message.hpp"
#include "msg/outgoing.hpp"

namespace vx::msg {
namespace {

Message request() {
  return Message{.request_id = "r1",
                 .device_id = "SN42",
                 .type = MessageType::kSetConfiguration,
                 .cls = std::string(kDeviceMessageClass)};
}

TEST(WireText, ErrorAnswerKeepsTheRequestIdsInKeyOrder) {
  const auto answer = new_error(request(), MessageType::kSetConfigurationResponse,
                                boost::json::object{{"message", "Invalid data"}});
  EXPECT_EQ(frame_text(answer),
            R"({"requestId":"r1","deviceId":"SN42","type":"SetConfigurationResponse",)"
            R"("@class":"com.vantrex.device.messages.DeviceMessage","state":"Failed",)"
            R"("partial":false,"data":{"message":"Invalid data"}})"
            "\n");
}

TEST(WireText, NotificationWithoutPayloadHasEmptyRequestIdAndNullData) {
  EXPECT_EQ(frame_text(new_notify("SN42", MessageType::kDeactivateAgent, std::nullopt)),
            R"({"requestId":"","deviceId":"SN42","type":"DeactivateAgent",)"
            R"("@class":"com.vantrex.device.messages.DeviceMessage","state":"Completed",)"
            R"("partial":false,"data":null})"
            "\n");
  // An empty payload is not the same as none.
  EXPECT_TRUE(frame_text(new_notify("SN42", MessageType::kStatsNotify, boost::json::object{}))
                  .ends_with(R"("data":{}})"
                             "\n"));
}

TEST(WireText, AnswersCopyTheRequestAndSetStateAndPartial) {
  struct Case {
    Message answer;
    MessageState state;
    bool partial;
  };
  const boost::json::object payload{{"k", "v"}};
  const Case cases[] = {
      {new_response(request(), MessageType::kGetLogsResponse, payload), MessageState::kCompleted,
       false},
      {new_error(request(), MessageType::kGetLogsResponse, payload), MessageState::kFailed, false},
      {new_partial(request(), MessageType::kGetLogsResponse, payload), MessageState::kPending,
       true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.answer, (Message{"r1", "SN42", MessageType::kGetLogsResponse,
                                 std::string(kDeviceMessageClass), c.state, c.partial, payload}));
  }
}

TEST(WireText, CodesWithoutNameAreWrittenAsEmptyText) {
  auto message = new_notify("SN42", static_cast<MessageType>(1), std::nullopt);
  message.state = static_cast<MessageState>(4);
  const std::string text = frame_text(message);
  EXPECT_NE(text.find(R"("type":"")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("state":"")"), std::string::npos) << text;
  for (int code : {-1, 0, 1, 44}) {
    EXPECT_EQ(to_string(static_cast<MessageType>(code)), "") << code;
  }
  EXPECT_EQ(to_string(static_cast<MessageState>(4)), "");
}

TEST(WireText, NamesAndCodesMatch) {
  struct Case {
    MessageType type;
    int code;
    const char* name;
  };
  const Case cases[] = {
      {MessageType::kGetConfiguration, 2, "GetConfiguration"},
      {MessageType::kGetStats, 9, "GetStats"},
      {MessageType::kRebootResponse, 15, "RebootResponse"},
      {MessageType::kDeactivateAgent, 23, "DeactivateAgent"},
      {MessageType::kSetTerminalSizeResponse, 40, "SetTerminalSizeResponse"},
      {MessageType::kPacketCaptureNotify, 43, "PacketCaptureNotify"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(c.type), c.code);
    EXPECT_EQ(to_string(c.type), c.name);
    EXPECT_EQ(message_type_from_name(c.name), c.type);
  }
  // Every named code reads back as itself, so no name is listed twice.
  for (int code = 2; code <= 43; ++code) {
    const auto type = static_cast<MessageType>(code);
    EXPECT_EQ(message_type_from_name(to_string(type)), type) << code;
  }
  for (int code = 0; code <= 3; ++code) {
    const auto state = static_cast<MessageState>(code);
    EXPECT_EQ(message_state_from_name(to_string(state)), state) << code;
  }
  EXPECT_EQ(to_string(MessageState::kPending), "Pending");
  EXPECT_EQ(static_cast<int>(message_type_from_name("")), 0);
}

TEST(WireText, RegistrationRecords) {
  const boost::json::object attrs{{"serialNumber", "SN42"}, {"upTime", 12}, {"latitude", 45.5}};
  EXPECT_EQ(frame_text(new_connect("SN42", attrs)),
            R"({"@class":"com.halvera.ws.common.ClientConnect","clientId":"SN42",)"
            R"("clientAttributes":{"serialNumber":"SN42","upTime":12,"latitude":45.5}})"
            "\n");
  EXPECT_EQ(frame_text(build_re_connect("SN42", {})),
            R"({"@class":"com.halvera.ws.common.ClientReConnect","clientId":"SN42",)"
            R"("clientAttributes":{}})"
            "\n");
}

TEST(WireText, DecodingAWrittenEnvelopeGivesItBack) {
  const auto sent = new_partial(request(), MessageType::kOpenTunnelResponse,
                                boost::json::object{{"a", boost::json::array{1.5, "x", nullptr}},
                                                    {"b", boost::json::object{{"c", true}}}});
  const auto received = from_json(frame_text(sent));
  ASSERT_TRUE(received) << received.error().message();
  EXPECT_EQ(*received, sent);
}

TEST(JsonText, Numbers) {
  struct Case {
    boost::json::value number;
    const char* text;
  };
  const Case cases[] = {
      {9.0, "9"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {45.123456, "45.123456"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {0.000001, "0.000001"},
      {1.5e-7, "1.5e-7"},
      {1.5e-10, "1.5e-10"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::int64_t{-42}, "-42"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json_text(c.number), c.text) << c.text;
}

TEST(JsonText, TextsStayValidUtf8) {
  struct Case {
    std::string text;
    const char* json;
  };
  const Case cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\there\nnl\r\x01\x1f", R"("tab\there\nnl\r\u0001\u001f")"},
      {"<&> / \x7f", "\"<&> / \x7f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      // Stray, truncated, overlong and surrogate sequences each become U+FFFD per bad byte.
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\xc3", R"("\ufffd")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_json_text(boost::json::string(c.text)), c.json) << c.json;
    // Keys take the same treatment.
    EXPECT_EQ(to_json_text(boost::json::object{{c.text, 1}}), std::string("{") + c.json + ":1}");
  }
}

}  // namespace
}  // namespace vx::msg
