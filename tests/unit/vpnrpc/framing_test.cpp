#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vpnrpc/bytes.hpp"
#include "vpnrpc/http_framing.hpp"
#include "vpnrpc/line_parser.hpp"
#include "vpnrpc/query_frame.hpp"

namespace vx::vpnrpc {
namespace {

using testing::be32;
using testing::cat;
using testing::name;
using testing::str;

TEST(LineParser, OnlyCarriageReturnLineFeedEndsALine) {
  struct Case {
    const char* what;
    std::vector<std::string> writes;  // a read_line() after each
    std::vector<std::optional<std::string>> lines;
  };
  const Case cases[] = {
      {"line finished by a later write", {"ab\r\ncd", "\r\n"}, {"ab", "cd"}},
      {"carriage return inside a line", {"a\rb\r\n"}, {"a\rb"}},
      {"line feed inside a line", {"a\nb\r\n"}, {"a\nb"}},
      {"terminator split between writes", {"ab\r", "\n"}, {std::nullopt, "ab"}},
      {"empty line", {"\r\n"}, {""}},
      {"nothing complete", {"abc"}, {std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LineParser parser;
    std::vector<std::optional<std::string>> lines;
    for (const auto& w : c.writes) {
      parser.write(w);
      lines.push_back(parser.read_line());
    }
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(LineParser, ReadAllGivesWhatFollowsTheLastLine) {
  LineParser parser;
  parser.write("x\r\nrest\r\nmore");
  EXPECT_EQ(parser.read_line(), "x");
  EXPECT_EQ(parser.read_all(), "rest\r\nmore");
  EXPECT_EQ(parser.read_all(), "");
}

TEST(HttpRequest, HeaderLinesEndInABareLineFeed) {
  EXPECT_EQ(http_request_header("/vpnsvc/connect.cgi", 10),
            "POST /vpnsvc/connect.cgi HTTP/1.1\n"
            "Connection: Keep-Alive\n"
            "Content-Type: application/octet-stream\n"
            "Keep-Alive: timeout=5; max=19\n"
            "Content-Length: 10\n"
            "\n");
}

const std::string kPack = cat({be32(1), name("random"), be32(1), be32(1), str("0123456789")});

std::string reply_with(const std::string& body, std::size_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
         std::to_string(length) + "\r\n\r\n" + body;
}

// Feeds the chunks in order and stops at the first outcome.
std::optional<Expected<Response>> feed_all(HttpResponseParser& parser,
                                           const std::vector<std::string>& chunks) {
  for (const auto& chunk : chunks) {
    if (auto outcome = parser.feed(chunk)) return outcome;
  }
  return std::nullopt;
}

TEST(HttpResponse, ABodyInSeveralChunksIsPutTogetherAndBytesBeyondItIgnored) {
  const auto whole = reply_with(kPack, kPack.size());
  const std::vector<std::vector<std::string>> splits = {
      {whole},
      {whole.substr(0, 20), whole.substr(20, whole.size() - 30), whole.substr(whole.size() - 10)},
      {whole.substr(0, whole.size() - kPack.size() + 3),
       whole.substr(whole.size() - kPack.size() + 3) + "trailing junk"},
  };
  for (const auto& chunks : splits) {
    HttpResponseParser parser;
    auto outcome = feed_all(parser, chunks);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(outcome->has_value()) << outcome->error().message();
    EXPECT_EQ((**outcome).at("random").front(), Value{std::string("0123456789")});
  }
}

TEST(HttpResponse, FailuresOfTheExchange) {
  struct Case {
    const char* what;
    std::string reply;
    std::string error;  // empty: any error
  };
  const Case cases[] = {
      {"status other than 200", "HTTP/1.1 403 Forbidden\r\n", "response failed status is not 200"},
      {"no Content-Length: the empty body does not decode", "HTTP/1.1 200 OK\r\n\r\n", ""},
      {"Content-Length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n",
       "invalid Content-Length \"1x\""},
      {"Content-Length without its separator", "HTTP/1.1 200 OK\r\nContent-Length 12\r\n\r\n", ""},
      {"Content-Length beyond any reply", "HTTP/1.1 200 OK\r\nContent-Length: 999999999999\r\n",
       "Content-Length 999999999999 is too large"},
      {"endless header", "HTTP/1.1 200 OK\r\nX: " + std::string(20000, 'a'),
       "response header too long"},
      {"body that does not decode", reply_with(be32(1), 4), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HttpResponseParser parser;
    auto outcome = parser.feed(c.reply);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->has_value());
    if (!c.error.empty()) {
      EXPECT_EQ(outcome->error().message(), c.error);
    }
  }
}

TEST(HttpResponse, EndOfStreamFailsInTheHeadersAndDecodesAShortBody) {
  HttpResponseParser in_headers;
  EXPECT_FALSE(in_headers.feed("HTTP/1.1 200 OK\r\nContent-").has_value());
  EXPECT_FALSE(in_headers.end_of_stream().has_value());

  // The length claims two bytes more than arrive; what did arrive is a whole pack.
  HttpResponseParser in_body;
  EXPECT_FALSE(in_body.feed(reply_with(kPack, kPack.size() + 2)).has_value());
  auto short_body = in_body.end_of_stream();
  ASSERT_TRUE(short_body.has_value());
  EXPECT_TRUE(short_body->contains("random"));
}

TEST(QueryFrame, LengthIsFourBytesBigEndian) {
  EXPECT_EQ(frame_length(0x010203), std::string("\x00\x01\x02\x03", 4));
}

// Replies of the bridge beyond one read (a dozen links, three sessions) are put together by
// their length, however the reads cut them.
TEST(QueryFrame, AReplyIsPutTogetherFromAnyCutOfReads) {
  const std::string pack(2400, 'p');
  const auto wire = frame_length(pack.size()) + pack + "next";
  for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{1024}, wire.size()}) {
    SCOPED_TRACE(step);
    FrameReader reader;
    std::optional<Expected<std::string>> whole;
    for (std::size_t at = 0; at < wire.size() && !whole; at += step) {
      whole = reader.feed(std::string_view(wire).substr(at, step));
    }
    ASSERT_TRUE(whole.has_value());
    ASSERT_TRUE(whole->has_value());
    EXPECT_EQ(**whole, pack);
  }
}

TEST(QueryFrame, AnAbsurdLengthFailsAtOnce) {
  FrameReader reader;
  auto outcome = reader.feed(be32(0xFFFFFFF0) + "abc");
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->has_value());
  EXPECT_EQ(outcome->error().message(), "Failed to get the reponse");
}

}  // namespace
}  // namespace vx::vpnrpc
