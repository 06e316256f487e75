// The shape clang 14 miscompiles on ARM, kept so that the coroutine frame check proves it still
// sees it: fmt::format inlined in a coroutine loop that suspends. Compiled to IR only, never run.
#include <fmt/format.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <string>
#include <vector>

namespace asio = boost::asio;

asio::awaitable<void> format_each_round(std::vector<std::string>& texts) {
  for (int round = 0; round < 4; ++round) {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    texts.push_back(fmt::format("round {}", std::to_string(round)));
  }
}
