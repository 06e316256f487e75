#include "localapi/activation_handler.hpp"

#include <boost/json/object.hpp>
#include <optional>
#include <utility>

#include "core/gofmt.hpp"
#include "core/mask.hpp"
#include "log/log.hpp"
#include "msg/constructors.hpp"
#include "msg/masked.hpp"

namespace vx::localapi {

namespace {

namespace asio = boost::asio;

constexpr std::string_view kActivated = "ACTIVATED";
constexpr std::string_view kNotActivated = "NOT_ACTIVATED";

std::optional<std::string> text_member(const msg::Data& data, std::string_view name) {
  if (!data) return std::nullopt;
  const auto* value = data->if_contains(name);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return std::string(value->get_string());
}

// The record for the state file's Activation member, from the request's data.
std::optional<api::InfoMap> activation_info(const msg::Data& data) {
  auto key = text_member(data, "activationKey");
  auto status = text_member(data, "activationState");
  if (!key || !status) return std::nullopt;
  return api::InfoMap{{"key", std::move(*key)}, {"status", std::move(*status)}};
}

api::InfoMap masked(api::InfoMap info) {
  auto& key = info["key"];
  if (!key.empty()) key = core::kSecretMask;
  return info;
}

}  // namespace

ActivationHandler::ActivationHandler(ActivationDeps deps) : deps_(std::move(deps)) {}

asio::awaitable<void> ActivationHandler::handle_key_message(
    std::shared_ptr<const msg::Message> request) {
  const msg::Message shown = msg::masked(*request);
  log::debug("Request received is: ", shown);
  log::notice("WSSCONN:Request received is: ", shown);

  const auto handled = co_await handle(*request);
  msg::Message answer;
  if (handled) {
    answer = msg::new_response(*request, msg::MessageType::kSetActivationResponse, std::nullopt);
  } else {
    const std::string why =
        core::gofmt("Failed to Update activation Info, %s", handled.error().message());
    log::error(why);
    boost::json::object data;
    data["message"] = why;
    answer = msg::new_error(*request, msg::MessageType::kSetActivationResponse, std::move(data));
  }
  auto record = std::make_shared<const msg::Outgoing>(std::move(answer));
  co_await deps_.send.send(std::move(record));
}

asio::awaitable<Expected<void>> ActivationHandler::handle(const msg::Message& request) {
  auto info = activation_info(request.data);
  if (!info) {
    log::error("Failed to retreive key and activation status");
    co_return fail("Failed to retreive key and activation status");
  }
  const std::string& status = info->at("status");
  if (status == kNotActivated && info->at("key").empty()) {
    auto deactivated = co_await deactivate();
    if (!deactivated) co_return deactivated;
  } else if (status == kActivated) {
    log::notice("Agent is activated triggering stats message");
    co_await deps_.activation_info.send(true);
  }
  log::debug("Adding Activation Info as: ", masked(*info));
  co_return co_await deps_.state_file.update_activation_info(std::move(*info));
}

asio::awaitable<Expected<void>> ActivationHandler::deactivate() {
  log::notice("Received deactivation from Cloud update the info into the config file");
  auto guard = co_await deps_.lock_config();
  auto data = co_await deps_.store.read();
  if (!data) {
    log::error("Failed to read config file");
    co_return tl::unexpected(data.error());
  }
  (*data)["agent"]["cloudmanaged"] = "false";

  // The agent's own write is not reported back as a change; the switch is asked below instead.
  deps_.store.stop_watch();
  auto written = co_await deps_.store.write(std::move(*data));
  if (!written) {
    log::error("Failed to write to the config file");
  } else {
    written = co_await deps_.update_runtime_config("agent/cloudmanaged", "false");
    if (!written) log::error("Failed to update runtime config");
  }
  deps_.store.start_watch();
  if (!written) co_return written;

  if (deps_.verify_cloud_connect) co_await deps_.verify_cloud_connect();
  co_return Expected<void>{};
}

}  // namespace vx::localapi
