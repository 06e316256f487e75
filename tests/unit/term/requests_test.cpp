#include "term/requests.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <vector>

namespace vx::term {
namespace {

msg::Data data(const char* json) {
  return boost::json::parse(json).as_object();
}

TEST(ShellRequests, StreamIdMustBeText) {
  EXPECT_EQ(stream_id(data(R"({"streamId":"s-1"})"), kOpenStartIdFailure).value(), "s-1");
  for (const msg::Data& bad :
       {msg::Data(), data("{}"), data(R"({"streamId":7})"), data(R"({"streamId":null})")}) {
    const auto id = stream_id(bad, kCloseResizeIdFailure);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().message(), kCloseResizeIdFailure);
  }
}

TEST(ShellRequests, TerminalSizeTakesNumbersOnly) {
  struct Case {
    const char* json;
    int columns;  // -1: refused with `failure`
    int rows;
    const char* failure;
  };
  const std::vector<Case> cases = {
      {R"({"columns":120,"rows":40})", 120, 40, ""},
      {R"({"columns":80.0,"rows":24.9})", 80, 24, ""},
      {R"({"columns":"120","rows":40})", -1, 0,
       "Failed to parse request data - columns is not an int"},
      {R"({"rows":40})", -1, 0, "Failed to parse request data - columns is not an int"},
      {R"({"columns":120,"rows":null})", -1, 0,
       "Failed to parse request data - rows is not an int"},
      {R"({"columns":1e300,"rows":1})", -1, 0,
       "Failed to parse request data - columns is not an int"},
  };
  for (const auto& c : cases) {
    const auto size = terminal_size(data(c.json));
    if (c.columns < 0) {
      ASSERT_FALSE(size) << c.json;
      EXPECT_EQ(size.error().message(), c.failure);
      continue;
    }
    ASSERT_TRUE(size) << c.json;
    EXPECT_EQ(size->columns, c.columns);
    EXPECT_EQ(size->rows, c.rows);
  }
}

}  // namespace
}  // namespace vx::term
