#include "files/file_uploader.hpp"

#include "avro/registry.hpp"
#include "core/spawn.hpp"
#include "files/get_file.hpp"
#include "files/message_proxy.hpp"
#include "files/session_timers.hpp"
#include "log/log.hpp"
#include "msg/constructors.hpp"
#include "net/ws_stream.hpp"

namespace vx::files {
namespace {

namespace asio = boost::asio;
namespace json = boost::json;
using msg::MessageType;

// A /files connection and what serves it; shared by the serving task and the service.
struct Connection {
  Connection(std::unique_ptr<net::WsStream> stream, const avro::Codecs& codecs, std::string source)
      : ws(std::move(stream)), proxy(*ws, codecs), registry(codecs, std::move(source)) {}

  std::unique_ptr<net::WsStream> ws;
  MessageProxy proxy;
  avro::Registry registry;
};

// Reads requests and hands each to the registry until the connection fails, a frame is not an
// envelope, or a reply cannot be written.
asio::awaitable<void> serve(std::shared_ptr<Connection> connection) {
  for (;;) {
    auto message = co_await connection->proxy.read();
    if (!message) co_return;
    if (!co_await connection->registry.handle_request(std::move(*message), connection->proxy)) {
      co_return;
    }
  }
}

Expected<std::string> stream_id_of(const msg::Message& request) {
  const json::value* id = request.data ? request.data->if_contains("streamId") : nullptr;
  if (!id || !id->is_string())
    return fail("Failed to parse request data: streamId is not a string");
  return std::string(id->get_string());
}

msg::Data failure_data(std::string text) {
  json::object data;
  data.emplace("message", std::move(text));
  return data;
}

class FileUploaderImpl final : public FileUploader {
 public:
  FileUploaderImpl(asio::any_io_executor executor, FileUploaderSettings settings,
                   const avro::Codecs& codecs, core::Chan<conn::OutgoingRef> send,
                   sys::System& system, const core::Timing& timing, FileSources sources)
      : executor_(std::move(executor)),
        settings_(std::move(settings)),
        codecs_(codecs),
        send_(std::move(send)),
        system_(system),
        timing_(timing),
        sources_(std::move(sources)) {}

  asio::awaitable<void> open_session(conn::IncomingRef request) override {
    log::infof("Received OpenFileStreamSession message: %v", *request);
    log::noticef("WSSCONN:Received OpenFileStreamSession message: %v", *request);
    auto stream_id = stream_id_of(*request);
    Expected<void> opened = stream_id ? Expected<void>{} : tl::unexpected(stream_id.error());
    if (stream_id) {
      log::debugf("Prepairing to create file session %s", *stream_id);
      log::noticef("WSSCONN:Prepairing to create file session %s", *stream_id);
      opened = co_await connect(*stream_id);
    }
    const std::string id = stream_id ? *stream_id : std::string();
    if (!opened) {
      const std::string text =
          core::gofmt("Failed to open File Stream session %s: %s", id, opened.error().message());
      log::error(text);
      co_await reply(msg::new_error(*request, MessageType::kOpenFileStreamSessionResponse,
                                    failure_data(text)));
      co_return;
    }
    log::infof("File Stream Session %s was created successfully", id);
    co_await reply(
        msg::new_response(*request, MessageType::kOpenFileStreamSessionResponse, std::nullopt));
    core::spawn(executor_, watch_timers(), "file session timers");
  }

  asio::awaitable<void> close_session(conn::IncomingRef request) override {
    log::infof("Received CloseFileStreamSession message: %v", *request);
    auto stream_id = stream_id_of(*request);
    if (!stream_id) {
      const std::string text = core::gofmt("Failed to close File Stream session %s: %s", "",
                                           stream_id.error().message());
      log::error(text);
      co_await reply(msg::new_error(*request, MessageType::kCloseFileStreamSessionResponse,
                                    failure_data(text)));
      co_return;
    }
    // Only a running timer task takes the signal; with none, nothing waits for it.
    int signal = 1;
    (void)clean_timers_.try_send(signal);
    close_current();
    log::infof("File Stream Session %s was closed successfully", *stream_id);
    co_await reply(
        msg::new_response(*request, MessageType::kCloseFileStreamSessionResponse, std::nullopt));
  }

 private:
  asio::awaitable<Expected<void>> connect(const std::string& stream_id) {
    const std::string serial = system_.get_serial_number();
    const std::string url =
        core::gofmt("%s?clientId=%s&streamId=%s", settings_.addr, serial, stream_id);
    log::infof("Intiating connection to %s", url);
    net::ClientOptions options{
        settings_.tls, settings_.resolver_pool, timing_.files_handshake_timeout(), {}};
    auto ws = co_await net::connect(executor_, url, std::move(options));
    if (!ws) {
      log::errorf("Failed to connect to server: %v", ws.error());
      co_return tl::unexpected(ws.error());
    }
    // Requests are a few hundred bytes; anything far bigger is not one.
    (*ws)->set_read_limit(kMaxRequestFrame);
    (*ws)->set_idle_timeout(std::chrono::steady_clock::duration::zero());
    auto connection = std::make_shared<Connection>(std::move(*ws), codecs_, serial);
    connection->registry.register_handler(
        std::string(kGetFile), [this](avro::MessageContext& context) -> asio::awaitable<void> {
          int signal = 1;
          (void)recv_get_file_.try_send(signal);
          co_await handle_get_file(context, sources_);
        });
    current_ = connection;
    core::spawn(executor_, serve(connection), "file session");
    log::infof("/files connected successfully: %v", connection->ws->handshake_response());
    co_return Expected<void>{};
  }

  void close_current() {
    if (current_) current_->ws->abort();
  }

  asio::awaitable<void> watch_timers() {
    using Clock = SessionTimers::Clock;
    SessionTimers timers(Clock::now(), timing_.file_session_get_file_timeout(),
                         timing_.file_session_close_timeout());
    for (;;) {
      const auto deadline = timers.next_deadline();
      const auto wait = deadline ? *deadline - Clock::now() : kNoDeadline;
      auto woke = co_await core::select(recv_get_file_.on_recv(), clean_timers_.on_recv(),
                                        core::after(wait));
      TimerAction action = TimerAction::none;
      if (woke.index() == 0) action = timers.on_get_file();
      if (woke.index() == 1) action = timers.on_clean();
      if (woke.index() == 2) action = timers.on_time(Clock::now());
      switch (action) {
        case TimerAction::none:
          break;
        case TimerAction::close_and_end:
          close_current();
          log::error("Timeout GetFile request");
          co_return;
        case TimerAction::close:
          close_current();
          log::error("Timeout CloseFileSession");
          break;
        case TimerAction::end:
          log::info("Cleaning timers");
          co_return;
      }
    }
  }

  asio::awaitable<void> reply(msg::Message message) {
    co_await send_.send(std::make_shared<const msg::Outgoing>(std::move(message)));
  }

  static constexpr std::size_t kMaxRequestFrame = 64 * 1024;
  // Waiting with no timer armed: only a signal ends the wait.
  static constexpr std::chrono::hours kNoDeadline{24 * 365};

  asio::any_io_executor executor_;
  FileUploaderSettings settings_;
  const avro::Codecs& codecs_;
  core::Chan<conn::OutgoingRef> send_;
  sys::System& system_;
  const core::Timing& timing_;
  FileSources sources_;
  std::shared_ptr<Connection> current_;
  core::Chan<int> recv_get_file_{0};
  core::Chan<int> clean_timers_{0};
};

}  // namespace

std::unique_ptr<FileUploader> make_file_uploader(asio::any_io_executor executor,
                                                 FileUploaderSettings settings,
                                                 const avro::Codecs& codecs,
                                                 core::Chan<conn::OutgoingRef> send,
                                                 sys::System& system, const core::Timing& timing,
                                                 FileSources sources) {
  return std::make_unique<FileUploaderImpl>(std::move(executor), std::move(settings), codecs,
                                            std::move(send), system, timing, std::move(sources));
}

}  // namespace vx::files
