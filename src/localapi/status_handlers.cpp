#include "localapi/status_handlers.hpp"

#include <boost/json/object.hpp>
#include <utility>

#include "core/file_reader.hpp"
#include "log/log.hpp"
#include "msg/json_text.hpp"

namespace vx::localapi {

namespace {

// The system log can grow for as long as nothing rotates it; the web interface shows its most
// recent lines. A busybox syslogd rotates at 200 KiB by default.
constexpr std::size_t kLogTailLimit = std::size_t{1024} * 1024;

}  // namespace

boost::asio::awaitable<net::HttpResponse> status_response(const api::StateFile& state_file) {
  api::AgentFileInfo info;
  if (auto read = state_file.read()) info = std::move(*read);
  co_return net::HttpResponse{std::string(kJsonContentType),
                              api::encode(info, api::JsonLayout::compact)};
}

boost::asio::awaitable<net::HttpResponse> logs_response(std::string log_file,
                                                        core::BlockingPool& pool) {
  auto read_and_encode = [log_file = std::move(log_file)] {
    boost::json::object logs;
    auto text = core::read_file_tail(log_file, kLogTailLimit);
    if (text) {
      logs["logs"] = *text;
      logs["stderr"] = "";
    } else {
      log::errorf("Failed to read logs: %v", text.error());
      logs["logs"] = "";
      logs["stderr"] = text.error().message();
    }
    return net::HttpResponse{std::string(kJsonContentType), msg::to_json_text(logs)};
  };
  co_return co_await core::offload(pool, std::move(read_and_encode));
}

}  // namespace vx::localapi
