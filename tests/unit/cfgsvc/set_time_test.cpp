#include "cfgsvc/set_time.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <string>
#include <vector>

namespace vx::cfgsvc {
namespace {

msg::Data data_of(const std::string& json) {
  return boost::json::parse(json).as_object();
}

TEST(ClockSettingTest, JoinsDateAndTimeTexts) {
  struct Case {
    std::string data;
    std::string setting_or_error;
  };
  const std::vector<Case> cases = {
      {R"({"date":"2024-03-05","time":"07:08:09"})", "2024-03-05 07:08:09"},
      {R"({"date":"2024-02-29","time":"23:59:59"})", "2024-02-29 23:59:59"},
      {R"({"date":"2024-03-05"})", "invalid time format"},
      {R"({"time":"07:08:09"})", "invalid date format"},
      {R"({})", "invalid date format"},
      {R"({"date":20240305,"time":"07:08:09"})", "invalid date format"},
      {R"({"date":"2024-03-05","time":null})", "invalid time format"},
      // Other forms go to `date` as they are, as one argument.
      {R"({"date":"2024/3/5","time":"7:08"})", "2024/3/5 7:08"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    const auto setting = clock_setting(data_of(c.data));
    EXPECT_EQ(setting ? *setting : setting.error().message(), c.setting_or_error);
  }
  EXPECT_EQ(clock_setting(std::nullopt).error().message(), "invalid date format");
}

}  // namespace
}  // namespace vx::cfgsvc
