#include "netinfo/network_tool.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX leaves it undeclared

namespace vx::netinfo {

namespace {

// LANG=C ahead of the agent's environment: a LANG of the agent's own counts over it.
std::vector<std::string> tool_environment() {
  constexpr std::string_view kLang = "LANG=";
  std::vector<std::string> env;
  bool agent_sets_lang = false;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    agent_sets_lang = agent_sets_lang || std::string_view(*entry).starts_with(kLang);
    env.emplace_back(*entry);
  }
  if (!agent_sets_lang) env.insert(env.begin(), "LANG=C");
  return env;
}

}  // namespace

boost::asio::awaitable<Expected<std::string>> run_network_tool(core::ToolRunner& tools,
                                                               std::string path, std::string name,
                                                               std::vector<std::string> args) {
  std::error_code ec;
  std::string program = std::filesystem::exists(path, ec) ? std::move(path) : std::move(name);
  core::RunOptions options;
  options.child.env = tool_environment();
  options.child.inherit_env = false;
  auto result = co_await tools.run(std::move(program), std::move(args), std::move(options));
  if (auto failure = result.failure()) co_return fail(std::move(*failure));
  co_return std::move(result.out);
}

}  // namespace vx::netinfo
