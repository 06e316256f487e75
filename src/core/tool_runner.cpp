#include "core/tool_runner.hpp"

#include <boost/asio/this_coro.hpp>
#include <utility>

namespace vx::core {

ToolLimits ToolLimits::from(const Timing& timing) {
  return {{timing.tool_time_limit(), timing.tool_stop_grace()},
          {timing.service_script_time_limit(), timing.tool_stop_grace()}};
}

ToolRunner::ToolRunner(const ToolLimits& limits, std::size_t max_running)
    : limits_(limits), slots_(max_running) {}

asio::awaitable<RunResult> ToolRunner::run(std::string program, std::vector<std::string> args,
                                           RunOptions options) {
  if (!options.limit) options.limit = limits_.tool;
  auto slot = co_await slots_.acquire();
  co_return co_await core::run(std::move(program), std::move(args), std::move(options));
}

asio::awaitable<Expected<ExitStatus>> ToolRunner::run_service_script(
    std::string program, std::vector<std::string> args) {
  auto slot = co_await slots_.acquire();
  auto child = start(co_await asio::this_coro::executor, program, args);
  if (!child) co_return tl::unexpected(child.error());
  co_return co_await child->wait(limits_.service_script);
}

}  // namespace vx::core
