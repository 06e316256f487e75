// Formatting in a coroutine loop that suspends: the shape clang 14 miscompiled on ARM when the
// formatter was inlined (core/format.hpp). The cross builds run this under qemu-user.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <string>
#include <vector>

#include "core/format.hpp"
#include "core/gofmt.hpp"

namespace vx::core {
namespace {

namespace asio = boost::asio;

constexpr int kRounds = 4;

// The loop starts in the first resumption and goes on in later ones, which run on other stacks.
template <class Format>
asio::awaitable<void> format_each_round(Format format, std::vector<std::string>& texts) {
  for (int round = 0; round < kRounds; ++round) {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    // Long enough to live on the heap, as a message with a peer's address does.
    texts.push_back(format("round " + std::to_string(round) + " of a text that leaves the SSO"));
  }
}

template <class Format>
std::vector<std::string> run_rounds(Format format) {
  asio::io_context io(1);
  std::vector<std::string> texts;
  asio::co_spawn(io, format_each_round(format, texts), asio::detached);
  io.run();
  return texts;
}

std::vector<std::string> expected(const std::string& prefix) {
  std::vector<std::string> texts;
  for (int round = 0; round < kRounds; ++round) {
    texts.push_back(prefix + "round " + std::to_string(round) + " of a text that leaves the SSO");
  }
  return texts;
}

TEST(FormatInCoroutine, EveryRoundFormatsItsOwnArguments) {
  EXPECT_EQ(run_rounds([](const std::string& text) { return core::format("accept: {}", text); }),
            expected("accept: "));
  EXPECT_EQ(run_rounds([](const std::string& text) { return gofmt("accept: %s", text); }),
            expected("accept: "));
  EXPECT_EQ(run_rounds([](const std::string& text) { return gojoin("accept: ", text); }),
            expected("accept: "));
}

}  // namespace
}  // namespace vx::core
