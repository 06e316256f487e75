#include "tunnel/bridge_control.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cctype>
#include <utility>

#include "log/log.hpp"
#include "tunnel/process_check.hpp"
#include "tunnel/service_control.hpp"
#include "tunnel/vpncmd.hpp"

namespace vx::tunnel {
namespace {

constexpr std::string_view kProcessName = "vpnbridge";
constexpr std::uint16_t kAdminPort = 443;
constexpr int kListenChecks = 10;

struct Check {
  const char* pattern;
  // Logged when the output does not match; none for the start, which goes on regardless.
  const char* error;
};

const Check& check_of(OutputKind kind) {
  static const Check kStart{"the softether vpn bridge service has been started.", nullptr};
  static const Check kAlreadyStarted{
      "softether vpn bridge service has been already started. run the \"vpnbridge stop\" command "
      "to stop this service.",
      "Failed to verify start VPN Bridge Error"};
  static const Check kStop{
      "stopping the softether vpn bridge service ... softether vpn bridge service has been "
      "stopped.",
      "Failed to stop VPN Bridge"};
  switch (kind) {
    case OutputKind::bridge_start:
      return kStart;
    case OutputKind::bridge_already_started:
      return kAlreadyStarted;
    case OutputKind::bridge_stop:
      break;
  }
  return kStop;
}

// Lines joined by single blanks, lower-cased.
std::string flattened(std::string_view output) {
  std::string text;
  text.reserve(output.size());
  for (const char c : output) {
    text += c == '\n' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

// Whether something accepts connections on the bridge's admin port within `wait`.
asio::awaitable<bool> listening(asio::any_io_executor executor,
                                std::chrono::steady_clock::duration wait) {
  auto socket = std::make_shared<asio::ip::tcp::socket>(executor);
  asio::steady_timer timer(executor, wait);
  // Shared with the handler, which may run after the check has returned.
  timer.async_wait([socket](const boost::system::error_code& ec) {
    if (ec) return;
    boost::system::error_code ignored;
    socket->close(ignored);
  });
  boost::system::error_code ec;
  co_await socket->async_connect({asio::ip::make_address_v4("127.0.0.1"), kAdminPort},
                                 asio::redirect_error(asio::use_awaitable, ec));
  timer.cancel();
  boost::system::error_code ignored;
  socket->close(ignored);
  co_return !ec;
}

asio::awaitable<void> sleep_for(asio::any_io_executor executor,
                                std::chrono::steady_clock::duration d) {
  asio::steady_timer timer(executor, d);
  boost::system::error_code ec;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

class ProgramControl final : public BridgeControl {
 public:
  ProgramControl(asio::any_io_executor executor, BridgeControlSettings settings)
      : executor_(std::move(executor)), settings_(std::move(settings)) {}

  asio::awaitable<Expected<void>> start() override {
    if (!is_process_running(kProcessName, settings_.proc_dir)) {
      auto output = co_await control("start");
      if (!output) {
        log::error("Failed to execute VPN bridge start command: ", output.error());
        co_return tl::unexpected(output.error());
      }
      if (!verify_output(*output, OutputKind::bridge_start)) {
        if (verify_output(*output, OutputKind::bridge_already_started)) {
          log::notice("Ignoring error ... VPN Bridge was already running");
          co_return Expected<void>{};
        }
        log::error("Failed to Start VPN bridge: ", *output);
      }
    }
    if (!co_await wait_until_listening()) {
      log::error("VPN Bridge is not yet ready");
      co_return fail("Failed to start the VPN Bridge");
    }
    log::notice("Started VPN Bridge successfully ");
    co_return Expected<void>{};
  }

  asio::awaitable<Expected<void>> stop() override {
    auto output = co_await control("stop");
    if (!output) {
      log::error("Failed to stop the VPN bridge err: ", output.error());
      co_return tl::unexpected(output.error());
    }
    if (!verify_output(*output, OutputKind::bridge_stop)) {
      log::error("Failed to stop VPN bridge: ", *output);
      co_return fail("Failed to stop VPN Bridge");
    }
    log::notice("Stopped VPN Bridge successfully ");
    co_return Expected<void>{};
  }

  asio::awaitable<Expected<std::string>> run_commands(std::vector<std::string> commands) override {
    co_return co_await run_vpncmd(executor_, {settings_.paths.vpn_cmd(),
                                              {"127.0.0.1:443", "/SERVER"},
                                              settings_.password,
                                              std::move(commands),
                                              settings_.timing.vpncmd_time_limit()});
  }

 private:
  asio::awaitable<Expected<std::string>> control(const char* action) {
    co_return co_await run_service_control(
        executor_, settings_.paths.vpn_bridge(), {action},
        core::TimeLimit{settings_.timing.tool_time_limit(), settings_.timing.tool_stop_grace()});
  }

  asio::awaitable<bool> wait_until_listening() {
    for (int i = 0; i < kListenChecks; ++i) {
      if (co_await listening(executor_, settings_.timing.bridge_listen_check_timeout())) {
        log::info("Bridge ready to be configured");
        co_return true;
      }
      co_await sleep_for(executor_, settings_.timing.bridge_listen_retry_delay());
    }
    log::error("Bridge not listening yet");
    co_return false;
  }

  asio::any_io_executor executor_;
  BridgeControlSettings settings_;
};

}  // namespace

bool verify_output(std::string_view output, OutputKind kind) {
  const Check& check = check_of(kind);
  const std::string text = flattened(output);
  log::debug("vpncmd output: ", text);
  const RE2 pattern(check.pattern);
  const bool matches = RE2::PartialMatch(text, pattern);
  log::debug("expected is: ", check.pattern);
  log::debugf("output matches the expected: %v", matches);
  if (!matches && check.error != nullptr) log::error("Error: ", check.error);
  return matches;
}

std::unique_ptr<BridgeControl> make_bridge_control(const asio::any_io_executor& executor,
                                                   BridgeControlSettings settings) {
  return std::make_unique<ProgramControl>(executor, std::move(settings));
}

}  // namespace vx::tunnel
