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
  Connection(std::unique_ptr<net::WsStream> stream, const avro::Codecs& codecs, std::string source,
             const core::Timing& timing)
      : ws(std::move(stream)),
        proxy(*ws, codecs),
        registry(codecs, std::move(source)),
        timers(SessionTimers::Clock::now(), timing.file_session_get_file_timeout(),
               timing.file_session_close_timeout()) {}

  std::unique_ptr<net::WsStream> ws;
  MessageProxy proxy;
  avro::Registry registry;
  // The session's timer decisions. A request is recorded here at once, so that one arriving
  // before the timer task runs (a peer sends its request as soon as it has accepted the
  // connection) still stops the first-request timer.
  SessionTimers timers;
  // Wake this session's timer task; a signal that finds no task waiting is dropped.
  core::Chan<int> wake{0};
  core::Chan<int> clean_timers{0};
};

void signal(core::Chan<int>& chan) {
  int one = 1;
  (void)chan.try_send(one);
}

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

msg::Data failure_data(const std::string& text) {
  json::object data;
  data.emplace("message", text);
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
    Expected<std::shared_ptr<Connection>> opened = tl::unexpected(Error(""));
    if (stream_id) {
      log::debugf("Prepairing to create file session %s", *stream_id);
      log::noticef("WSSCONN:Prepairing to create file session %s", *stream_id);
      opened = co_await connect(*stream_id);
    } else {
      opened = tl::unexpected(stream_id.error());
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
    core::spawn(executor_, watch_timers(*opened), "file session timers");
    co_await reply(
        msg::new_response(*request, MessageType::kOpenFileStreamSessionResponse, std::nullopt));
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
    // The stream id is not compared: a close ends whichever session is current, if any.
    if (current_) {
      signal(current_->clean_timers);
      current_->ws->abort();
    }
    log::infof("File Stream Session %s was closed successfully", *stream_id);
    co_await reply(
        msg::new_response(*request, MessageType::kCloseFileStreamSessionResponse, std::nullopt));
  }

 private:
  // Makes the new connection current; an earlier one is left to its peer and its own timers.
  asio::awaitable<Expected<std::shared_ptr<Connection>>> connect(const std::string& stream_id) {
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
    auto connection = std::make_shared<Connection>(std::move(*ws), codecs_, serial, timing_);
    std::weak_ptr<Connection> session = connection;
    connection->registry.register_handler(
        std::string(kGetFile),
        [this, session](avro::MessageContext& context) -> asio::awaitable<void> {
          if (auto s = session.lock()) {
            s->timers.on_get_file();
            signal(s->wake);
          }
          co_await handle_get_file(context, sources_);
        });
    current_ = connection;
    core::spawn(executor_, serve(connection), "file session");
    log::infof("/files connected successfully: %v", connection->ws->handshake_response());
    co_return connection;
  }

  // Each session's timers close that session's own connection, never a later current one: a
  // session left idle must not cut off the transfer of a session that followed it.
  static asio::awaitable<void> watch_timers(std::shared_ptr<Connection> session) {
    using Clock = SessionTimers::Clock;
    SessionTimers& timers = session->timers;
    for (;;) {
      const auto deadline = timers.next_deadline();
      const auto wait = deadline ? *deadline - Clock::now() : Clock::duration(kNoDeadline);
      auto woke = co_await core::select(session->wake.on_recv(), session->clean_timers.on_recv(),
                                        core::after(wait));
      TimerAction action = TimerAction::none;
      if (woke.index() == 1) action = timers.on_clean();
      if (woke.index() == 2) action = timers.on_time(Clock::now());
      switch (action) {
        case TimerAction::none:
          break;
        case TimerAction::close_and_end:
          session->ws->abort();
          log::error("Timeout GetFile request");
          co_return;
        case TimerAction::close:
          session->ws->abort();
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

  static constexpr std::size_t kMaxRequestFrame = std::size_t{64} * 1024;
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
