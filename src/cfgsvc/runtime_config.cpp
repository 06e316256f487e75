#include "cfgsvc/runtime_config.hpp"

#include <utility>
#include <vector>

#include "core/gofmt.hpp"
#include "log/log.hpp"
#include "sys/execute_cmd.hpp"

namespace vx::cfgsvc {

namespace asio = boost::asio;

namespace {

// The tool confirms a change by printing exactly this.
constexpr std::string_view kToolDone = "1";

}  // namespace

asio::awaitable<Expected<void>> update_runtime_config(core::ToolRunner& tools, std::string tool,
                                                      std::string setting, std::string value) {
  std::vector<std::string> args{"set", std::move(setting), std::move(value)};
  auto output = co_await sys::execute_cmd(tools, std::move(tool), std::move(args));
  if (!output) {
    log::error("Failed to update cloud managed state err: ", output.error());
    co_return tl::unexpected(output.error());
  }
  if (*output != kToolDone) {
    auto error = core::gofmt("Failed to update Cloud mamanaged output: %s", *output);
    log::error(error);
    co_return fail(std::move(error));
  }
  co_return Expected<void>();
}

asio::awaitable<Expected<void>> save_runtime_config(core::ToolRunner& tools, std::string tool) {
  std::vector<std::string> args{"writetofile"};
  auto output = co_await sys::execute_cmd(tools, std::move(tool), std::move(args));
  if (!output) {
    log::errorf("Failed to save runtime config: %v", output.error());
    co_return tl::unexpected(output.error());
  }
  if (*output != kToolDone) {
    auto error = core::gofmt("Failed to save runtime config: %s", *output);
    log::error(error);
    co_return fail(std::move(error));
  }
  co_return Expected<void>();
}

}  // namespace vx::cfgsvc
