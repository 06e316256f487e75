#include "sys/execute_cmd.hpp"

#include <utility>

#include "log/log.hpp"

namespace vx::sys {

namespace {

// The debug lines echo the command and what it printed.
enum class Echo { all, none };

boost::asio::awaitable<Expected<std::string>> execute(core::ToolRunner& tools, std::string program,
                                                      std::vector<std::string> args, Echo echo) {
  if (echo == Echo::all) log::debugf("Executing command %s: %v", program, args);
  auto result = co_await tools.run(program, std::move(args));
  if (auto failure = result.failure()) {
    log::errorf("Failed to execute command %s: %s", program, *failure);
    co_return fail(std::move(*failure));
  }
  if (echo == Echo::all) {
    log::debugf("command stdout: %s", result.out);
    log::debugf("command stderr: %s", result.err);
  }
  co_return std::move(result.out);
}

}  // namespace

boost::asio::awaitable<Expected<std::string>> execute_cmd(core::ToolRunner& tools,
                                                          std::string program,
                                                          std::vector<std::string> args) {
  return execute(tools, std::move(program), std::move(args), Echo::all);
}

boost::asio::awaitable<Expected<std::string>> execute_cmd_quiet(core::ToolRunner& tools,
                                                                std::string program,
                                                                std::vector<std::string> args) {
  return execute(tools, std::move(program), std::move(args), Echo::none);
}

}  // namespace vx::sys
