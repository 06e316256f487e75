#include "remote/remote_commands.hpp"

#include <utility>

#include "core/process.hpp"
#include "log/log.hpp"
#include "msg/constructors.hpp"
#include "remote/permission.hpp"

namespace vx::remote {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kCaptureProgram = "tcpdump";
constexpr std::string_view kParseFailure = "Failed to parse remote command";

boost::json::object outputs(std::string out, std::string err) {
  return {{"stdout", std::move(out)}, {"stderr", std::move(err)}};
}

msg::Message refusal(const msg::Message& request, std::string reason) {
  return msg::new_error(request, msg::MessageType::kExecuteRemoteCommandResponse,
                        outputs("", std::move(reason)));
}

boost::json::value request_data(const msg::Data& data) {
  return data ? boost::json::value(*data) : boost::json::value(nullptr);
}

}  // namespace

std::optional<std::vector<std::string>> parse_command_list(const msg::Data& data) {
  const auto* value = data ? data->if_contains("cmd") : nullptr;
  const auto* array = value != nullptr ? value->if_array() : nullptr;
  if (array == nullptr) return std::nullopt;
  std::vector<std::string> list;
  for (const auto& element : *array) {
    const auto* text = element.if_string();
    if (text == nullptr) return std::nullopt;
    list.emplace_back(*text);
  }
  return list;
}

asio::awaitable<void> RemoteCommands::handle_execute_command(Request request) {
  log::infof("Handle remote command %v", request_data(request->data));
  log::noticef("WSSCONN:Handle remote command %v", request_data(request->data));
  auto list = parse_command_list(request->data);
  // An empty list names no program: answered like one that cannot be read.
  if (!list || list->empty()) {
    log::error(kParseFailure);
    co_await send(refusal(*request, std::string(kParseFailure)));
    co_return;
  }
  if (!is_remote_command_enabled(state_file_, list->front())) {
    auto reason = core::gofmt("Remote command execution is not allowed: %s", *list);
    log::warning(reason);
    co_await send(refusal(*request, std::move(reason)));
    co_return;
  }
  if (list->front() == kCaptureProgram) {
    co_await run_capture(request, std::move(*list));
    co_return;
  }
  const std::vector<std::string> args(list->begin() + 1, list->end());
  auto result = co_await core::run(list->front(), args, {.limit = limit_});
  const std::string err = result.failure().value_or("");
  log::debugf("Remote command %s executed successfully: %s, %s", *list, result.out, err);
  co_await send(msg::new_response(*request, msg::MessageType::kExecuteRemoteCommandResponse,
                                  outputs(std::move(result.out), err)));
}

asio::awaitable<void> RemoteCommands::run_capture(const Request& request,
                                                  std::vector<std::string> list) {
  bool started = false;
  const StatusReport forward = [&](CaptureStatus status) -> asio::awaitable<void> {
    auto data = status_map(status);
    if (status.status == "IN_PROGRESS") {
      started = true;
      co_await send(msg::new_response(*request, msg::MessageType::kExecuteRemoteCommandResponse,
                                      std::move(data)));
      co_return;
    }
    // A capture that started has had its answer; how it ended is told in the notice.
    if (status.status == "FAILED" && !started) {
      co_await send(msg::new_error(*request, msg::MessageType::kExecuteRemoteCommandResponse,
                                   std::move(data)));
      co_return;
    }
    if (request->data) {
      if (const auto* seq_id = request->data->if_contains("seqId")) data["seqId"] = *seq_id;
    }
    co_await send(msg::new_notify(request->device_id, msg::MessageType::kPacketCaptureNotify,
                                  std::move(data)));
  };
  co_await capture_.run(std::move(list), forward);
}

asio::awaitable<void> RemoteCommands::send(msg::Message message) {
  co_await send_.send(std::make_shared<const msg::Outgoing>(std::move(message)));
}

}  // namespace vx::remote
