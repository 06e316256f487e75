#include "console.hpp"

#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <string>

#include "core/format.hpp"
#include "envelope.hpp"
#include "shell.hpp"

namespace vx::cloudsim {

namespace asio = boost::asio;

namespace {

// Well above the largest message worth typing or piping in; a longer line is skipped whole.
constexpr std::size_t kMaxLine = std::size_t{1024} * 1024;

std::string period_text(Duration period) {
  return period == Duration::zero() ? "off" : format_seconds(period);
}

}  // namespace

asio::awaitable<void> Console::run(int fd) {
  const int own = ::dup(fd);
  if (own < 0) co_return;  // no standard input at all: as good as its end
  asio::posix::stream_descriptor input(co_await asio::this_coro::executor, own);
  std::string buffer;
  bool skipping = false;
  for (;;) {
    auto [ec, size] = co_await asio::async_read_until(input, asio::dynamic_buffer(buffer, kMaxLine),
                                                      '\n', asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::not_found) {
      if (!skipping)
        events_.error(core::format("command line longer than {} bytes skipped", kMaxLine));
      skipping = true;
      buffer.clear();
      continue;
    }
    if (ec) break;
    const std::string line = buffer.substr(0, size - 1);
    buffer.erase(0, size);
    if (std::exchange(skipping, false)) continue;
    if (!co_await handle(line, input, buffer)) co_return;
  }
  // A last line without a line feed still counts.
  if (!skipping && !buffer.empty()) execute(buffer);
}

asio::awaitable<bool> Console::handle(std::string_view line, asio::posix::stream_descriptor& input,
                                      std::string& buffer) {
  auto command = parse_command(line);
  const auto* shell = command ? std::get_if<ShellCommand>(&*command) : nullptr;
  if (shell == nullptr) co_return carry_out(command);
  ShellContext context{server_, events_, signals_,
                       [this] { return core::format("r{}", ++requests_); }};
  co_return co_await run_shell(std::move(context), shell->target, input, std::exchange(buffer, {}));
}

bool Console::execute(std::string_view line) {
  return carry_out(parse_command(line));
}

bool Console::carry_out(const Expected<Command>& command) {
  if (!command) {
    events_.error(command.error().message());
    return true;
  }
  return std::visit([this](const auto& c) { return run(c); }, *command);
}

bool Console::run(const UnknownCommand& command) {
  events_.error(core::format("unknown command: {}", command.name));
  return run(HelpCommand{});
}

bool Console::run(const HelpCommand&) {
  for (const auto& line : help_lines()) events_.emit("HELP " + line);
  return true;
}

bool Console::run(const DevicesCommand&) {
  const auto& devices = server_.devices();
  events_.emit(core::format("DEVICES {}", devices.size()));
  for (const auto& [client_id, conn] : devices) {
    events_.emit(
        core::format("DEVICE {} {} {}", word(client_id), word(conn->id()), word(conn->remote())));
  }
  return true;
}

bool Console::run(const SendCommand& command) {
  for (const auto& conn : targets(command.target, true)) report(conn->send_text(command.text, ""));
  return true;
}

bool Console::run(const RequestCommand& command) {
  for (const auto& conn : targets(command.target, false)) {
    auto request_id = core::format("r{}", ++requests_);
    const auto device_id = conn->client_id().empty() ? unword(command.target) : conn->client_id();
    report(conn->send_text(make_request(request_id, device_id, command.type, command.data),
                           request_id));
  }
  return true;
}

bool Console::run(const PingCommand& command) {
  if (command.target == kAllDevices) {
    server_.set_default_ping_period(command.period);
    for (const auto& conn : server_.manager_connections()) {
      report(conn->set_ping_period(command.period));
    }
    events_.emit(core::format("PERIOD {} {}", kAllDevices, period_text(command.period)));
    return true;
  }
  for (const auto& conn : targets(command.target, false)) {
    auto changed = conn->set_ping_period(command.period);
    report(changed);
    if (changed) {
      events_.emit(core::format("PERIOD {} {}", word(conn->name()), period_text(command.period)));
    }
  }
  return true;
}

bool Console::run(const FetchCommand& command) {
  for (const auto& conn : targets(command.target, false)) fetcher_.start(command, conn);
  return true;
}

bool Console::run(const DropCommand& command) {
  for (const auto& conn : targets(command.target, false)) conn->drop();
  return true;
}

// A shell needs the console's input to itself; a line that is not read from it cannot start one.
bool Console::run(const ShellCommand& command) {
  events_.error(core::format("shell {}: only from a line of input", command.target));
  return true;
}

bool Console::run(const CloseCommand& command) {
  for (const auto& conn : targets(command.target, false)) report(conn->close());
  return true;
}

bool Console::run(const StallCommand& command) {
  for (const auto& conn : targets(command.target, false)) {
    auto stalled = conn->stall();
    report(stalled);
    if (stalled) events_.emit(core::format("STALLED {} {}", word(conn->name()), word(conn->id())));
  }
  return true;
}

bool Console::run(const RefuseCommand&) {
  server_.refuse_next_handshake();
  return true;
}

std::vector<std::shared_ptr<Connection>> Console::targets(std::string_view target,
                                                          bool all_allowed) {
  if (all_allowed && target == kAllDevices) {
    auto all = server_.manager_connections();
    if (all.empty()) events_.error("no /manager connections");
    return all;
  }
  if (auto conn = server_.find(unword(target))) return {conn};
  events_.error(core::format("no such device: {}", target));
  return {};
}

void Console::report(const Expected<void>& result) {
  if (!result) events_.error(result.error().message());
}

}  // namespace vx::cloudsim
