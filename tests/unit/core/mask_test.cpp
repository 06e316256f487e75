#include "core/mask.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace vx::core {
namespace {

namespace json = boost::json;

TEST(MaskSecrets, JsonData) {
  struct Case {
    const char* name;
    const char* data;
    const char* want;
  };
  const Case cases[] = {
      {"web password in configuration data",
       R"({"web":{"pass":"c2VjcmV0","uname":"admin"},"lan":{"pass":"x"}})",
       R"({"web":{"pass":"******","uname":"admin"},"lan":{"pass":"x"}})"},
      {"web password inside a whole envelope",
       R"({"type":"SetConfiguration","requestId":"r1","data":{"web":{"pass":"p"}}})",
       R"({"type":"SetConfiguration","requestId":"r1","data":{"web":{"pass":"******"}}})"},
      {"activation key at any depth",
       R"({"data":{"activationKey":"k-123","activationState":"ACTIVATED"}})",
       R"({"data":{"activationKey":"******","activationState":"ACTIVATED"}})"},
      {"bridge commands inside an array",
       R"({"data":[{"ConnectionName":"c1","BridgeCommand":"[A,B]"}]})",
       R"({"data":[{"ConnectionName":"c1","BridgeCommand":"******"}]})"},
      {"activation key of the state file",
       R"({"Activation":{"key":"k","status":"ACTIVATED"},"Connection":{"key":"visible"}})",
       R"({"Activation":{"key":"******","status":"ACTIVATED"},"Connection":{"key":"visible"}})"},
      {"a secret that is not a text is masked too", R"({"activationKey":42})",
       R"({"activationKey":"******"})"},
      {"empty and null values hold no secret",
       R"({"activationKey":"","BridgeCommand":null,"web":{"pass":""}})",
       R"({"activationKey":"","BridgeCommand":null,"web":{"pass":""}})"},
      {"web that is not an object", R"({"web":"pass"})", R"({"web":"pass"})"},
      {"key names are case sensitive", R"({"Web":{"pass":"p"},"activationkey":"k"})",
       R"({"Web":{"pass":"p"},"activationkey":"k"})"},
      {"not an object", R"(["activationKey","BridgeCommand"])",
       R"(["activationKey","BridgeCommand"])"},
  };
  for (const auto& c : cases) {
    const json::value data = json::parse(c.data);
    EXPECT_EQ(json::serialize(mask_secrets(data)), json::serialize(json::parse(c.want))) << c.name;
    EXPECT_EQ(json::serialize(data), json::serialize(json::parse(c.data))) << c.name << ": input";
  }
}

TEST(MaskSecrets, SettingsMapMasksOnlyTheWebPassword) {
  const SettingsMap settings{{"web", {{"pass", "enc"}, {"uname", "admin"}}},
                             {"lan", {{"pass", "x"}}}};
  const SettingsMap want{{"web", {{"pass", "******"}, {"uname", "admin"}}},
                         {"lan", {{"pass", "x"}}}};
  EXPECT_EQ(mask_secrets(settings), want);
  EXPECT_EQ(settings.at("web").at("pass"), "enc");

  const SettingsMap without_password{{"web", {{"pass", ""}}},
                                     {"agent", {{"cloudmanaged", "true"}}}};
  EXPECT_EQ(mask_secrets(without_password), without_password);
}

}  // namespace
}  // namespace vx::core
