#include "vpnrpc/pack.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vpnrpc/bytes.hpp"

namespace vx::vpnrpc {
namespace {

using testing::be32;
using testing::be64;
using testing::cat;
using testing::name;
using testing::str;

Value text(std::string v) {
  return Value{std::move(v)};
}

TEST(PackEncoding, EachListKindHasItsCodeAndLayout) {
  struct Case {
    const char* what;
    RequestList list;
    std::string wire;  // after the element name
  };
  const Case cases[] = {
      {"string", std::vector<std::string>{"abc"}, cat({be32(2), be32(1), str("abc")})},
      {"unicode string, same bytes", std::vector<UString>{{"abc"}},
       cat({be32(3), be32(1), str("abc")})},
      {"32-bit integers", std::vector<std::uint32_t>{1, 0xA0B0C0D0},
       cat({be32(0), be32(2), be32(1), be32(0xA0B0C0D0)})},
      {"raw bytes with a zero", std::vector<Raw>{{std::string("a\0b", 3)}},
       cat({be32(1), be32(1), be32(3), std::string("a\0b", 3)})},
      {"empty 64-bit list", std::vector<std::uint64_t>{}, cat({be32(4), be32(0)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = serialize(Request{{"method", c.list}});
    ASSERT_TRUE(bytes.has_value());
    // "method" goes out as length 7 and its 6 bytes.
    EXPECT_EQ(*bytes, cat({be32(1), be32(7), "method", c.wire}));
  }
}

TEST(PackEncoding, EmptyRequestIsAZeroCountAndA64BitValueIsRefused) {
  EXPECT_EQ(serialize(Request{}), std::string(4, '\0'));
  auto refused = serialize(Request{{"x", std::vector<std::uint64_t>{1}}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "not implemented yet");
}

TEST(PackDecoding, ReadsEveryKind) {
  const auto bytes = cat({be32(5),  //
                          name("i"),
                          be32(0),
                          be32(2),
                          be32(7),
                          be32(0xFFFFFFFF),  //
                          name("raw"),
                          be32(1),
                          be32(1),
                          str("xy"),  //
                          name("s"),
                          be32(2),
                          be32(1),
                          str("abc"),  //
                          name("u"),
                          be32(3),
                          be32(2),
                          str(std::string("abc\0", 4)),
                          str(""),
                          name("w"),
                          be32(4),
                          be32(1),
                          be64(0x0102030405060708)});
  auto reply = deserialize_data(bytes);
  ASSERT_TRUE(reply.has_value());
  const Response expected{
      {"i", {Value{std::uint32_t{7}}, Value{std::uint32_t{0xFFFFFFFF}}}},
      {"raw", {text("xy")}},
      {"s", {text("abc")}},
      // The last byte of a Unicode string is its terminator; an empty one stays empty.
      {"u", {text("abc"), text("")}},
      {"w", {Value{std::uint64_t{0x0102030405060708}}}},
  };
  EXPECT_EQ(*reply, expected);
}

TEST(PackDecoding, UnknownTypeGivesAnEmptyListAndALaterNameReplacesAnEarlierOne) {
  const auto bytes = cat({be32(3),                               //
                          name("odd"), be32(7), be32(2),         //
                          name("n"), be32(0), be32(1), be32(1),  //
                          name("n"), be32(2), be32(1), str("second")});
  auto reply = deserialize_data(bytes);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, (Response{{"odd", {}}, {"n", {text("second")}}}));
}

TEST(PackDecoding, RoundTripsARequest) {
  const Request request{{"a", std::vector<std::string>{"x", ""}},
                        {"b", std::vector<std::uint32_t>{3}},
                        {"c", std::vector<Raw>{{"\x01\x02"}}}};
  auto reply = deserialize_data(*serialize(request));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, (Response{{"a", {text("x"), text("")}},
                              {"b", {Value{std::uint32_t{3}}}},
                              {"c", {text("\x01\x02")}}}));
}

// Every length is checked against what remains: a reply that lies about a length is an error,
// never a read past its end or an allocation of the claimed size.
TEST(PackDecoding, MalformedLengthsAreErrors) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"no element count", std::string(2, '\0')},
      {"count larger than the elements", cat({be32(0xFFFFFFFF), name("a"), be32(0), be32(0)})},
      {"name length zero", cat({be32(1), be32(0), be32(0), be32(0)})},
      {"name longer than the input", cat({be32(1), be32(0x7FFFFFFF), "abc"})},
      {"value count larger than the values",
       cat({be32(1), name("a"), be32(0), be32(0xFFFFFFFF), be32(1)})},
      {"string longer than the input",
       cat({be32(1), name("a"), be32(2), be32(1), be32(0xFFFFFFF0), "xyz"})},
      {"unicode string count of empty strings past the end",
       cat({be32(1), name("a"), be32(3), be32(0x40000000), be32(0)})},
      {"64-bit value cut short", cat({be32(1), name("a"), be32(4), be32(1), be32(1)})},
      {"type code cut short", cat({be32(1), name("a"), std::string(1, '\0')})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(deserialize_data(c.bytes).has_value());
  }
}

TEST(PackRendering, ValuesRenderAsTheirPlainForm) {
  const Response reply{{"a", {text("x y"), Value{std::uint32_t{5}}}},
                       {"b", {Value{std::uint64_t{1} << 40}}}};
  EXPECT_EQ(core::gofmt("%+v", reply), "map[a:[x y 5] b:[1099511627776]]");
}

}  // namespace
}  // namespace vx::vpnrpc
