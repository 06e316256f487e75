#include "tunnel/state_json.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace vx::tunnel {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

// 2027-01-15T08:00:00Z
const system_clock::time_point kT0 = system_clock::from_time_t(1'800'000'000);

// Sets the local zone for one test.
class LocalZone {
 public:
  explicit LocalZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~LocalZone() {
    if (saved_.empty()) {
      ::unsetenv("TZ");
    } else {
      ::setenv("TZ", saved_.c_str(), 1);
    }
    ::tzset();
  }
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

 private:
  std::string saved_;
};

TEST(TunnelStateJson, TimesAreRfc3339InTheLocalZoneWithTrimmedNanoseconds) {
  struct Case {
    const char* tz;
    system_clock::time_point t;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"UTC0", kT0, "2027-01-15T08:00:00Z"},
      {"UTC0", kT0 + nanoseconds(500'000'000), "2027-01-15T08:00:00.5Z"},
      {"UTC0", kT0 + nanoseconds(123'456'789), "2027-01-15T08:00:00.123456789Z"},
      {"UTC0", kT0 + nanoseconds(1'000), "2027-01-15T08:00:00.000001Z"},
      {"<+0530>-5:30", kT0, "2027-01-15T13:30:00+05:30"},
      {"EST5", kT0 + seconds(1), "2027-01-15T03:00:01-05:00"},
  };
  for (const auto& c : cases) {
    const LocalZone zone(c.tz);
    EXPECT_EQ(format_rfc3339(c.t), c.text) << c.tz;
    const auto back = parse_rfc3339(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(*back, c.t) << c.text;
  }
}

TEST(TunnelStateJson, MalformedTimesAreRefused) {
  for (const char* bad :
       {"", "2027-01-15", "2027-01-15T08:00:00", "2027-01-15 08:00:00Z", "2027-13-15T08:00:00Z",
        "2027-01-15T08:00:00.Z", "2027-01-15T08:00:00+0100", "2027-01-15T08:00:00Zjunk"}) {
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
  }
}

TEST(TunnelStateJson, TimesBeyondTheClockAreRefused) {
  // The clock holds nanoseconds since 1970 in 64 bits: 1677-09-21 to 2262-04-11.
  for (const char* beyond : {"1013-12-17T13:05:01.5+01:00", "1677-09-21T00:12:43Z",
                             "2262-04-11T23:47:17Z", "9999-12-31T23:59:59.999999999Z"}) {
    EXPECT_FALSE(parse_rfc3339(beyond)) << beyond;
  }
  for (const char* within : {"1677-09-21T00:12:45Z", "2262-04-11T23:47:15.999999999Z"}) {
    EXPECT_TRUE(parse_rfc3339(within)) << within;
  }
}

TEST(TunnelStateJson, EncodesTheFileByteForByte) {
  const LocalZone zone("UTC0");
  struct Case {
    const char* what;
    State state;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"reset", State{}, "{\"CascadeConnections\":null}\n"},
      {"last one closed", State{std::vector<CascadeConnection>{}}, "{\"CascadeConnections\":[]}\n"},
      {"two kinds, html-safe names",
       State{std::vector<CascadeConnection>{
           {"s<1>&", kT0 + nanoseconds(250'000'000), false},
           {"p1", kT0, true},
       }},
       "{\"CascadeConnections\":[{\"Name\":\"s\\u003c1\\u003e\\u0026\",\"Created\":\"2027-01-"
       "15T08:00:00.25Z\",\"IsPDN\":false},{\"Name\":\"p1\",\"Created\":\"2027-01-15T08:00:00Z\","
       "\"IsPDN\":true}]}\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_state(c.state), c.text) << c.what;
    const auto back = decode_state(c.text);
    ASSERT_TRUE(back) << c.what;
    EXPECT_EQ(*back, c.state) << c.what;
  }
}

TEST(TunnelStateJson, DecodingTakesTheFirstValueAndKeysInAnyCase) {
  const auto state = decode_state(
      R"({"cascadeconnections":[{"NAME":"t","created":"2027-01-15T09:00:00+01:00","ispdn":true,)"
      R"("Extra":1}],"Other":[]} {"CascadeConnections":null})");
  ASSERT_TRUE(state) << state.error().message();
  ASSERT_TRUE(state->cascade_connections);
  ASSERT_EQ(state->cascade_connections->size(), 1U);
  EXPECT_EQ(state->cascade_connections->front(), (CascadeConnection{"t", kT0, true}));
}

TEST(TunnelStateJson, DecodingFailsOnWrongKinds) {
  for (const char* bad :
       {"", "[", "[]", R"({"CascadeConnections":{}})", R"({"CascadeConnections":[{"Name":3}]})",
        R"({"CascadeConnections":[{"Created":"yesterday"}]})",
        R"({"CascadeConnections":[{"IsPDN":"true"}]})"}) {
    EXPECT_FALSE(decode_state(bad)) << bad;
  }
}

}  // namespace
}  // namespace vx::tunnel
