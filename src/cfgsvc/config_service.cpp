#include "cfgsvc/config_service.hpp"

#include <boost/json/value.hpp>
#include <map>
#include <utility>
#include <vector>

#include "cfgsvc/cloud_form.hpp"
#include "cfgsvc/password_crypto.hpp"
#include "cfgsvc/rfc1123.hpp"
#include "cfgsvc/runtime_config.hpp"
#include "cfgsvc/set_time.hpp"
#include "core/gofmt.hpp"
#include "core/mask.hpp"
#include "core/spawn.hpp"
#include "log/log.hpp"
#include "msg/constructors.hpp"

namespace vx::cfgsvc {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

using msg::MessageType;

constexpr std::string_view kPasswordSection = "web";
constexpr std::string_view kPasswordKey = "pass";

// Request data as log lines show it: secrets masked, no data as an empty map.
json::value shown(const msg::Data& data) {
  return data ? core::mask_secrets(json::value(*data)) : json::value(json::object());
}

// A payload with one text member.
msg::Data one_text(std::string_view key, std::string_view text) {
  json::object data;
  data.emplace(key, text);
  return data;
}

// The changed keys as lists, so that log lines show them like any other map of lists.
std::map<std::string, std::vector<std::string>> listed(const ChangedKeys& changes) {
  std::map<std::string, std::vector<std::string>> lists;
  for (const auto& [section, keys] : changes) lists[section].assign(keys.begin(), keys.end());
  return lists;
}

// Takes the request's sections into `data`; a section the store does not have yet is added.
// Every section must be an object and every value a text; otherwise `data` is left untouched.
Expected<void> merge_request(const msg::Data& request, cfg::Settings& data) {
  if (!request) return {};
  for (const auto& [section, keys] : *request) {
    if (!keys.is_object()) {
      return fail(core::gofmt("Invalid data: %s is not an object", std::string_view(section)));
    }
    for (const auto& [key, value] : keys.get_object()) {
      if (!value.is_string()) {
        return fail(core::gofmt("Invalid data: %s/%s is not a string", std::string_view(section),
                                std::string_view(key)));
      }
    }
  }
  for (const auto& [section, keys] : *request) {
    auto& stored = data[std::string(section)];
    for (const auto& [key, value] : keys.get_object()) {
      stored[std::string(key)] = std::string(value.get_string());
    }
  }
  return {};
}

class ConfigService final : public Config {
 public:
  ConfigService(asio::any_io_executor executor, cfg::ConfigFile& store, const core::Paths& paths,
                core::ToolRunner& tools, ConfigParams params, SendChannel send, ReloadStep reload)
      : executor_(std::move(executor)),
        store_(store),
        paths_(paths),
        tools_(tools),
        params_(std::move(params)),
        send_(std::move(send)),
        reload_(std::move(reload)) {}

  asio::awaitable<Expected<void>> start() override {
    auto loaded = co_await load_config();
    store_.add_event_handler([this](cfg::FileEventType type) { return on_store_event(type); });
    store_.start_watch();
    co_return loaded;
  }

  asio::awaitable<void> get(Request request) override {
    auto reading = co_await lock_.lock_shared();
    log::infof("GetConfiguration %v", shown(request->data));
    auto data = co_await convert_config(cache_);
    log::noticef("WSSCONN:GetConfiguration data %v", core::mask_secrets(json::value(data)));
    co_await send(
        msg::new_response(*request, MessageType::kGetConfigurationResponse, std::move(data)));
  }

  asio::awaitable<void> set(Request request) override {
    log::infof("SetConfiguration received update %v", shown(request->data));
    log::noticef("WSSCONN:SetConfiguration received update %v", shown(request->data));
    auto writing = co_await lock_.lock();

    auto data = co_await store_.read();
    if (!data) {
      co_await answer_set_failure(*request, core::gofmt("Failed to load config %v", data.error()));
      co_return;
    }
    if (auto merged = merge_request(request->data, *data); !merged) {
      co_await answer_set_failure(*request, merged.error().message());
      co_return;
    }
    if (auto encrypted = co_await encrypt_new_password(request->data, *data); !encrypted) {
      co_await answer_set_failure(*request, "Encryption error: failed to encrypt pasword");
      co_return;
    }

    auto changes = changed_keys(cache_, *data);
    log::noticef("WSSCONN:changes in set configuration is %v ", listed(changes));
    log::noticef("WSSCONN:configData in set configuration is %v ", core::mask_secrets(*data));

    // Saying "saved" for a configuration the store refused would leave the cloud, the cache
    // and the gateway's services believing in settings that are not there.
    if (auto written = co_await write_unwatched(*data); !written) {
      co_await answer_set_failure(*request,
                                  core::gofmt("Failed to save config %v", written.error()));
      co_return;
    }
    cache_ = std::move(*data);
    log::infof("Saved data for SetConfiguration request %s", request->request_id);
    co_await send(msg::new_partial(*request, MessageType::kSetConfigurationResponse,
                                   one_text("message", "Configuration saved")));

    RebootCallback on_reboot = [this, request] { return announce_reboot(request); };
    auto reloaded = co_await reload_(std::move(changes), std::move(on_reboot));
    if (!reloaded) {
      co_await answer_set_failure(*request, reloaded.error().message());
      co_return;
    }
    co_await send(
        msg::new_response(*request, MessageType::kSetConfigurationResponse, std::nullopt));
  }

  asio::awaitable<void> handle_set_time(Request request) override {
    log::infof("Handle SetTime command %v", shown(request->data));
    auto setting = clock_setting(request->data);
    Expected<void> outcome;
    if (setting) {
      outcome = co_await set_time(tools_, std::move(*setting));
    } else {
      outcome = tl::unexpected(setting.error());
    }
    if (!outcome) {
      auto text = core::gofmt("Failed to set the time: %s", outcome.error().message());
      log::error(text);
      co_await send(msg::new_error(*request, MessageType::kSetTimeResponse,
                                   one_text("message", std::move(text))));
      co_return;
    }
    co_await send(msg::new_response(*request, MessageType::kSetTimeResponse, std::nullopt));
  }

  asio::awaitable<void> handle_get_logs(Request request) override {
    log::info("Handle getLogs failed - not yet implemented");
    co_await send(
        msg::new_error(*request, MessageType::kGetLogsResponse,
                       one_text("err", "GetLogs operation is not supported in this version")));
  }

  asio::awaitable<Expected<std::string>> get_value(std::string section, std::string key) override {
    auto reading = co_await lock_.lock_shared();
    if (auto keys = cache_.find(section); keys != cache_.end()) {
      if (auto value = keys->second.find(key); value != keys->second.end()) {
        co_return value->second;
      }
    }
    co_return fail("not found");
  }

  HandlerId add_handler(ConfigModifiedCallback callback) override {
    const HandlerId id = next_handler_id_++;
    handlers_.emplace(id, std::move(callback));
    return id;
  }

  void remove_handler(HandlerId id) override { handlers_.erase(id); }

  core::Chan<bool> get_activation_info() override { return activation_info_; }

  asio::awaitable<void> set_gps_state(double latitude, double longitude,
                                      std::chrono::system_clock::time_point time) override {
    // Each write logs its own failure, and one failed write does not keep the others back.
    const std::string tool = paths_.cfg_modify();
    (void)co_await update_runtime_config(tools_, tool, "gps/latitude",
                                         core::gofmt("%.6f", latitude));
    (void)co_await update_runtime_config(tools_, tool, "gps/longitude",
                                         core::gofmt("%.6f", longitude));
    (void)co_await update_runtime_config(tools_, tool, "gps/timestamp", rfc1123_utc(time));
    (void)co_await save_runtime_config(tools_, tool);
  }

  asio::awaitable<core::RwLock::WriteGuard> lock_for_writing() override { return lock_.lock(); }

 private:
  asio::awaitable<Expected<void>> load_config() {
    auto writing = co_await lock_.lock();
    auto data = co_await store_.read();
    if (!data) co_return fail(core::gofmt("Failed to read config %v", data.error()));
    cache_ = std::move(*data);
    co_return Expected<void>();
  }

  // Runs on the store's watch task, which waits for every handler: the notification gets a task
  // of its own, so that it may wait for the cache lock and the connection.
  asio::awaitable<void> on_store_event(cfg::FileEventType type) {
    const bool content_changed =
        type == cfg::FileEventType::kModified || type == cfg::FileEventType::kCreated;
    if (content_changed && store_.is_cloud_connect_enabled()) {
      core::spawn(executor_, send_config_update(), "configuration update");
    }
    co_return;
  }

  asio::awaitable<void> send_config_update() {
    if (!co_await notify_changes()) co_return;
    co_await call_handlers();
  }

  // Sends the changed sections; false when there was nothing to send.
  asio::awaitable<bool> notify_changes() {
    auto writing = co_await lock_.lock();
    auto data = co_await store_.read();
    if (!data) {
      log::errorf("Failed to read config %v", data.error());
      co_return false;
    }
    auto changed = changed_sections(cache_, *data);
    if (changed.empty()) {
      log::info("No changes detected in the configuration");
      co_return false;
    }
    log::infof("%d configuration changes detected", changed.size());
    log::noticef("%d configuration changes detected", changed.size());
    cache_ = std::move(*data);
    auto form = co_await convert_config(changed);
    const json::value logged = core::mask_secrets(json::value(form));
    co_await send(msg::new_notify(params_.serial_number, MessageType::kUpdateConfigurationNotify,
                                  std::move(form)));
    log::notice("WSSCONN:UpdateConfigurationNotify ");
    log::notice("data ", logged);
    co_return true;
  }

  // Each callback is looked up again just before its turn, so that one removed meanwhile is
  // skipped; the copy keeps a callback alive while it runs even if it is removed.
  asio::awaitable<void> call_handlers() {
    std::vector<HandlerId> ids;
    for (const auto& [id, callback] : handlers_) ids.push_back(id);
    for (const HandlerId id : ids) {
      const auto found = handlers_.find(id);
      if (found == handlers_.end()) continue;
      const ConfigModifiedCallback callback = found->second;
      co_await callback();
    }
  }

  // The configuration in cloud form, with the stored password replaced by its exchanged form.
  asio::awaitable<json::object> convert_config(cfg::Settings data) {
    if (auto web = data.find(std::string(kPasswordSection)); web != data.end()) {
      if (auto pass = web->second.find(std::string(kPasswordKey)); pass != web->second.end()) {
        auto exchanged =
            co_await decrypt_password(tools_, paths_.crypto_password_script(), pass->second);
        if (exchanged) {
          pass->second = std::move(*exchanged);
        } else {
          log::errorf("Unable to decrypt password: %v", exchanged.error());
        }
      }
    }
    co_return to_cloud_form(data, params_.agent_version);
  }

  // Replaces a password the request brought by its stored form.
  asio::awaitable<Expected<void>> encrypt_new_password(const msg::Data& request,
                                                       cfg::Settings& data) {
    if (!request) co_return Expected<void>();
    const auto* web = request->if_contains(kPasswordSection);
    if (web == nullptr || !web->is_object() || !web->get_object().contains(kPasswordKey)) {
      co_return Expected<void>();
    }
    auto& pass = data[std::string(kPasswordSection)][std::string(kPasswordKey)];
    auto stored = co_await encrypt_password(tools_, paths_.crypto_password_script(), pass);
    if (!stored) {
      log::errorf("Encryption error: failed to encrypt pasword: %v", stored.error());
      co_return tl::unexpected(stored.error());
    }
    pass = std::move(*stored);
    co_return Expected<void>();
  }

  // Writes with the store's watch stopped, so that the agent's own change is not reported back.
  asio::awaitable<Expected<void>> write_unwatched(const cfg::Settings& data) {
    store_.stop_watch();
    auto written = co_await store_.write(data);
    store_.start_watch();
    co_return written;
  }

  asio::awaitable<void> announce_reboot(Request request) {
    log::infof("Reboot issued for SetConfiguration request %s", request->request_id);
    co_await send(msg::new_notify(request->device_id, MessageType::kRebootNotify, std::nullopt));
    co_await send(
        msg::new_response(*request, MessageType::kSetConfigurationResponse, std::nullopt));
  }

  asio::awaitable<void> answer_set_failure(const msg::Message& request, std::string text) {
    log::error(text);
    co_await send(msg::new_error(request, MessageType::kSetConfigurationResponse,
                                 one_text("message", std::move(text))));
  }

  asio::awaitable<void> send(msg::Message message) {
    co_await send_.send(std::make_shared<const msg::Outgoing>(std::move(message)));
  }

  asio::any_io_executor executor_;
  cfg::ConfigFile& store_;
  const core::Paths& paths_;
  core::ToolRunner& tools_;
  const ConfigParams params_;
  SendChannel send_;
  const ReloadStep reload_;

  core::RwLock lock_;
  // In stored form: the password encrypted.
  cfg::Settings cache_;
  core::Chan<bool> activation_info_{1};
  std::map<HandlerId, ConfigModifiedCallback> handlers_;
  HandlerId next_handler_id_ = 0;
};

}  // namespace

std::unique_ptr<Config> make_config(asio::any_io_executor executor, cfg::ConfigFile& store,
                                    const core::Paths& paths, core::ToolRunner& tools,
                                    ConfigParams params, SendChannel send, ReloadStep reload) {
  return std::make_unique<ConfigService>(std::move(executor), store, paths, tools,
                                         std::move(params), std::move(send), std::move(reload));
}

}  // namespace vx::cfgsvc
