#include "reload/do_reload.hpp"

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "log/log.hpp"

namespace vx::reload {

namespace {

// "stat /etc/init.d/S75-dropbear: too many levels of symbolic links", worded like the process
// runner's start errors.
Error stat_error(const std::string& path, const std::error_code& ec) {
  std::string reason = ec.message();
  if (!reason.empty()) {
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return Error("stat " + path + ": " + reason);
}

boost::asio::awaitable<Expected<void>> run_program(core::ToolRunner& tools,
                                                   const std::string& program,
                                                   const std::vector<std::string>& args) {
  log::infof("Running %s %v", program, args);
  auto status = co_await tools.run_service_script(program, args);
  if (!status) co_return tl::unexpected(status.error());
  if (!status->success()) co_return fail(status->text());
  co_return Expected<void>{};
}

}  // namespace

boost::asio::awaitable<Expected<void>> do_reload(Action action, core::Paths paths,
                                                 core::ToolRunner& tools) {
  const ActionCommand& command = action_command(action);
  const std::string program = std::invoke(command.program, paths);
  if (command.skip_if_program_missing) {
    std::error_code ec;
    const bool present = std::filesystem::exists(program, ec);
    if (ec) {
      auto error = stat_error(program, ec);
      log::errorf("Failed to check for %s: %v", program, error);
      co_return tl::unexpected(std::move(error));
    }
    if (!present) {
      log::infof("%s is not installed; nothing to restart", program);
      co_return Expected<void>{};
    }
  }
  auto done = co_await run_program(tools, program, command.args);
  if (!done) log::errorf("Failed to run %s %v: %v", program, command.args, done.error());
  co_return done;
}

}  // namespace vx::reload
