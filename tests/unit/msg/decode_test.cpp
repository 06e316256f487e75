#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <string>

#include "msg/message.hpp"

namespace vx::msg {
namespace {

TEST(Decode, KeysLeftOutTakeEmptyValues) {
  const auto message = from_json(R"({"type":"GetStats","requestId":"r1"})");
  ASSERT_TRUE(message) << message.error().message();
  EXPECT_EQ(*message, (Message{.request_id = "r1", .type = MessageType::kGetStats}));
  EXPECT_EQ(message->state, MessageState::kNone);
  EXPECT_FALSE(message->partial);
  EXPECT_FALSE(message->data);
}

TEST(Decode, FullEnvelope) {
  const auto message = from_json(R"({
      "requestId": "r7", "deviceId": "SN1", "type": "SetConfiguration",
      "@class": "com.vantrex.device.messages.DeviceMessage", "state": "Pending",
      "partial": true, "unknown": [1, 2],
      "data": {"web": {"pass": "x"}, "n": 5, "big": 12345678901234567890,
               "list": [1, -2, 2.5, null, "t", false]}})");
  ASSERT_TRUE(message) << message.error().message();
  EXPECT_EQ(message->request_id, "r7");
  EXPECT_EQ(message->device_id, "SN1");
  EXPECT_EQ(message->type, MessageType::kSetConfiguration);
  EXPECT_EQ(message->cls, kDeviceMessageClass);
  EXPECT_EQ(message->state, MessageState::kPending);
  EXPECT_TRUE(message->partial);
  ASSERT_TRUE(message->data);
  // Every number of the payload is held as a double, at any depth.
  const auto want = boost::json::parse(R"({"web": {"pass": "x"}, "n": 5.0,
      "big": 0.0, "list": [1.0, -2.0, 2.5, null, "t", false]})");
  ASSERT_EQ(message->data->size(), want.as_object().size());
  for (const auto& [key, value] : want.as_object()) {
    if (key != "big") EXPECT_EQ(message->data->at(key), value) << key;
  }
  EXPECT_EQ(message->data->at("big"),
            boost::json::value(static_cast<double>(12345678901234567890ULL)));
}

TEST(Decode, UnknownNamesReadAsCodeZero) {
  const auto message = from_json(R"({"type":"NoSuchType","state":"Done"})");
  ASSERT_TRUE(message) << message.error().message();
  EXPECT_EQ(static_cast<int>(message->type), 0);
  EXPECT_EQ(message->state, MessageState::kNone);
}

TEST(Decode, NullLeavesFieldsEmpty) {
  const auto message =
      from_json(R"({"requestId":null,"deviceId":null,"@class":null,"partial":null,"data":null})");
  ASSERT_TRUE(message) << message.error().message();
  EXPECT_EQ(*message, Message{});
}

TEST(Decode, FailsOnValuesOfTheWrongKind) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      // A named code shows the value's bytes exactly as received.
      {R"({"type":9,"requestId":"r1"})", "type should be a string; got [57]"},
      {R"({"type": 9.0 })", "type should be a string; got [57 46 48]"},
      {R"({"type":null})", "type should be a string; got [110 117 108 108]"},
      {R"({"state":{ }})", "type should be a string; got [123 32 125]"},
      {R"({"state":["}"]})", "type should be a string; got [91 34 125 34 93]"},
      {R"({"typ\u0065":true})", "type should be a string; got [116 114 117 101]"},
      {R"({"type":"GetStats","type":1})", "type should be a string; got [49]"},
      {R"({"requestId":5})", "json: cannot unmarshal number into field requestId of type string"},
      {R"({"deviceId":true})", "json: cannot unmarshal boolean into field deviceId of type string"},
      {R"({"@class":{}})", "json: cannot unmarshal object into field @class of type string"},
      {R"({"partial":"true"})", "json: cannot unmarshal string into field partial of type boolean"},
      {R"({"data":[]})", "json: cannot unmarshal array into field data of type object"},
      {R"({"data":"x"})", "json: cannot unmarshal string into field data of type object"},
      {R"({"data":{"n":[1e400]}})", "json: number out of range in field data"},
      {R"([{"type":"GetStats"}])", "json: cannot unmarshal array into the envelope"},
      {R"(null)", "json: cannot unmarshal null into the envelope"},
  };
  for (const auto& c : cases) {
    const auto message = from_json(c.text);
    ASSERT_FALSE(message) << c.text;
    EXPECT_EQ(message.error().message(), c.error) << c.text;
  }
}

TEST(Decode, FailsOnTextThatIsNotJson) {
  for (const char* text : {"", "{", R"({"type":"GetStats"} x)", R"({"type":'GetStats'})"}) {
    EXPECT_FALSE(from_json(text)) << text;
  }
}

}  // namespace
}  // namespace vx::msg
