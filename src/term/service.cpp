#include "term/service.hpp"

#include <boost/json/object.hpp>
#include <cstdint>
#include <limits>
#include <map>
#include <utility>
#include <variant>

#include "core/gofmt.hpp"
#include "core/quiet_period.hpp"
#include "core/spawn.hpp"
#include "log/log.hpp"
#include "msg/constructors.hpp"
#include "msg/masked.hpp"
#include "term/key_path.hpp"
#include "term/requests.hpp"
#include "term/terminal.hpp"
#include "wssconn/client.hpp"

namespace vx::term {

namespace {

using msg::MessageType;

constexpr std::uint16_t kInitialRows = 40;
constexpr std::uint16_t kInitialColumns = 128;
constexpr std::size_t kOutputBlock = 256;

// A session's end as its relay tasks report it. The serial tells a session from a later one
// that took the same stream id after it was killed.
struct SessionEnd {
  std::string id;
  std::uint64_t serial = 0;
};

struct Session {
  std::uint64_t serial = 0;
  std::shared_ptr<wssconn::Client> client;
  std::shared_ptr<Terminal> terminal;
  bool started = false;
};

bool fits_terminal(int count) {
  return count >= 0 && count <= std::numeric_limits<std::uint16_t>::max();
}

class ShellService final : public Service {
 public:
  ShellService(asio::any_io_executor executor, ServiceSettings settings, const core::Paths& paths,
               const core::Timing& timing, core::Chan<conn::OutgoingRef> send)
      : executor_(std::move(executor)),
        settings_(std::move(settings)),
        login_program_(paths.login_program()),
        timing_(timing),
        send_(std::move(send)) {}

  asio::awaitable<void> run() override {
    for (;;) {
      auto event = co_await core::select(open_.on_recv(), start_.on_recv(), close_.on_recv(),
                                         resize_.on_recv(), kill_.on_recv(), kill_all_.on_recv(),
                                         shutdown_.on_recv());
      switch (event.index()) {
        case 0:
          co_await open(**std::get<0>(event));
          break;
        case 1:
          co_await start(**std::get<1>(event));
          break;
        case 2:
          co_await close(**std::get<2>(event));
          break;
        case 3:
          co_await resize(**std::get<3>(event));
          break;
        case 4:
          co_await kill(*std::get<4>(event));
          break;
        case 5:
          co_await kill_all();
          break;
        default:
          co_await kill_all();
          // The enders of sessions still stopping find nobody to report to.
          kill_.close();
          co_return;
      }
    }
  }

  asio::awaitable<void> shutdown() override { co_await shutdown_.send({}); }

  asio::awaitable<void> close_session(conn::IncomingRef request) override {
    co_await close_.send(std::move(request));
  }
  asio::awaitable<void> kill_all_sessions() override { co_await kill_all_.send({}); }
  asio::awaitable<void> open_session(conn::IncomingRef request) override {
    co_await open_.send(std::move(request));
  }
  asio::awaitable<void> set_terminal_size(conn::IncomingRef request) override {
    co_await resize_.send(std::move(request));
  }
  asio::awaitable<void> start_session(conn::IncomingRef request) override {
    co_await start_.send(std::move(request));
  }

 private:
  asio::awaitable<void> answer(msg::Message message) {
    co_await send_.send(std::make_shared<const msg::Outgoing>(std::move(message)));
  }

  asio::awaitable<void> succeed(const msg::Message& request, MessageType type) {
    co_await answer(msg::new_response(request, type, std::nullopt));
  }

  asio::awaitable<void> refuse(const msg::Message& request, MessageType type, std::string text,
                               boost::json::object data = {}) {
    log::error(text);
    data["message"] = text;
    co_await answer(msg::new_error(request, type, std::move(data)));
  }

  asio::awaitable<void> open(const msg::Message& request) {
    log::infof("Received OpenRshSession message: %v", msg::masked(request));
    auto opened = co_await open_session_for(request);
    if (!opened) {
      co_await refuse(
          request, MessageType::kOpenRshSessionResponse,
          core::gofmt("Failed to open remote shell session: %v", opened.error().message()));
      co_return;
    }
    co_await succeed(request, MessageType::kOpenRshSessionResponse);
  }

  asio::awaitable<Expected<void>> open_session_for(const msg::Message& request) {
    auto id = stream_id(request.data, kOpenStartIdFailure);
    if (!id) co_return tl::unexpected(id.error());
    if (sessions_.count(*id) != 0) co_return fail(core::gofmt("Stream id already used - %s", *id));
    log::debugf("Preparing to create remote shell session: %s", *id);
    auto client = co_await connect(*id);
    if (!client) {
      log::error(client.error().message());
      co_return tl::unexpected(client.error());
    }
    auto terminal = start_terminal(
        executor_,
        {login_program_, {"-p", "-h", "support"}, {"TERM=xterm"}, kInitialRows, kInitialColumns});
    if (!terminal) {
      co_await (*client)->disconnect();
      co_return fail(core::gofmt("Unable to open terminal: %v", terminal.error().message()));
    }
    sessions_[*id] = Session{++last_serial_, std::move(*client), std::move(*terminal)};
    log::debugf("Remote shell session %s was created successfully", *id);
    co_return Expected<void>();
  }

  // Dials /streams and waits for the first outcome: connected, or the dial's failure.
  asio::awaitable<Expected<std::shared_ptr<wssconn::Client>>> connect(const std::string& id) {
    const std::string url =
        core::gofmt("%s?clientId=%s&streamId=%s", settings_.addr, settings_.serial_number, id);
    log::infof("Initiating connection to %s", url);
    auto created =
        wssconn::Client::create(executor_, {url, settings_.cert, settings_.insecure, false, false},
                                timing_, settings_.resolver_pool);
    if (!created) {
      log::errorf("Failed to create /streams client: %v", created.error().message());
      co_return tl::unexpected(created.error());
    }
    auto client = *created;
    // Capacity 1 and never waited on by its senders: later outcomes are dropped.
    core::Chan<Expected<void>> outcome(1);
    core::spawn(executor_, serve(client, outcome), "/streams connection");
    auto first = co_await outcome.recv();
    if (!*first) {
      log::errorf("Failed to connect to /streams endpoint: %v", first->error().message());
      co_return tl::unexpected(first->error());
    }
    client->start_keepalive(timing_.shell_keepalive());
    log::notice("/streams connected successfully.");
    co_return client;
  }

  static asio::awaitable<void> serve(std::shared_ptr<wssconn::Client> client,
                                     core::Chan<Expected<void>> outcome) {
    auto result = co_await client->connect([outcome](wssconn::ConnectionState state) mutable {
      Expected<void> connected;
      if (state == wssconn::ConnectionState::connected) outcome.try_send(connected);
    });
    if (!result && client->state() == wssconn::ConnectionState::failed) {
      outcome.try_send(result);
    } else {
      // Ended before the callback was heard: no session can use it.
      Expected<void> ended = fail("connection closed");
      outcome.try_send(ended);
    }
  }

  asio::awaitable<void> start(const msg::Message& request) {
    log::infof("Received StartRshTransfer message: %v", msg::masked(request));
    auto id = stream_id(request.data, kOpenStartIdFailure);
    auto session = id ? sessions_.find(*id) : sessions_.end();
    std::optional<std::string> failure;
    if (!id) {
      failure = id.error().message();
    } else if (session == sessions_.end()) {
      failure = core::gofmt("Unknown stream id - %s", *id);
    } else if (session->second.started) {
      // Two relays on one terminal would interleave and lose bytes.
      failure = core::gofmt("Transfer already started - %s", *id);
    }
    if (failure) {
      co_await refuse(request, MessageType::kStartRshTransferResponse,
                      core::gofmt("Failed to start remote shell transfer: %v", *failure));
      co_return;
    }
    session->second.started = true;
    start_relay(*id, session->second);
    log::debugf("Remote shell transfer %s was started successfully", *id);
    co_await succeed(request, MessageType::kStartRshTransferResponse);
  }

  void start_relay(const std::string& id, const Session& session) {
    // Each of the four tasks puts one value here when it stops; the first one ends the session.
    core::Chan<std::monostate> stopped(4);
    auto quiet = std::make_shared<core::QuietPeriod>(timing_.shell_inactivity_limit());
    auto keys = std::make_shared<KeyPath>(session.terminal);
    session.client->receive_directly([keys, quiet](std::string& bytes) {
      quiet->restart();
      return keys->type_at_once(bytes);
    });
    core::Chan<std::monostate> input_ended;
    core::spawn(executor_, stream_to_terminal(session.client, keys, input_ended, stopped),
                "shell input");
    core::spawn(executor_, watch_inactivity(quiet, input_ended, stopped), "shell inactivity");
    core::spawn(executor_, terminal_to_stream(session.client, session.terminal, stopped),
                "shell output");
    core::spawn(executor_, watch_exit(session.terminal, stopped), "shell exit watcher");
    core::spawn(executor_, report_end(stopped, kill_, SessionEnd{id, session.serial}),
                "shell session ender");
  }

  // The keys the terminal did not take at once. Closes `ended` when it stops.
  static asio::awaitable<void> stream_to_terminal(std::shared_ptr<wssconn::Client> client,
                                                  std::shared_ptr<KeyPath> keys,
                                                  core::Chan<std::monostate> ended,
                                                  core::Chan<std::monostate> stopped) {
    auto typed = co_await keys->type_queued(client->receive());
    if (!typed) log::debugf("Stopping writing to terminal: %v", typed.error().message());
    ended.close();
    co_await stopped.send({});
  }

  // Ends the session after the inactivity limit without input; the input's own end ends it.
  static asio::awaitable<void> watch_inactivity(std::shared_ptr<core::QuietPeriod> quiet,
                                                core::Chan<std::monostate> input_ended,
                                                core::Chan<std::monostate> stopped) {
    if (!co_await quiet->wait(input_ended)) co_return;
    log::error("Session timed out due to inactivity.");
    co_await stopped.send({});
  }

  static asio::awaitable<void> terminal_to_stream(std::shared_ptr<wssconn::Client> client,
                                                  std::shared_ptr<Terminal> terminal,
                                                  core::Chan<std::monostate> stopped) {
    for (;;) {
      auto output = co_await terminal->read(kOutputBlock);
      if (!output) break;
      if (!output->empty() && !co_await client->send(std::move(*output))) break;
    }
    co_await stopped.send({});
  }

  static asio::awaitable<void> watch_exit(std::shared_ptr<Terminal> terminal,
                                          core::Chan<std::monostate> stopped) {
    co_await terminal->wait();
    co_await stopped.send({});
  }

  static asio::awaitable<void> report_end(core::Chan<std::monostate> stopped,
                                          core::Chan<SessionEnd> kill, SessionEnd end) {
    co_await stopped.recv();
    co_await kill.send(std::move(end));
  }

  asio::awaitable<void> close(const msg::Message& request) {
    log::infof("Received CloseRshSession message: %v", msg::masked(request));
    auto id = stream_id(request.data, kCloseResizeIdFailure);
    if (!id) {
      co_await refuse(
          request, MessageType::kCloseRshSessionResponse,
          core::gofmt("Failed to close remote shell session: %v", id.error().message()));
      co_return;
    }
    co_await kill({*id, 0});
    log::debugf("Remote shell session %s was closed successfully", *id);
    co_await succeed(request, MessageType::kCloseRshSessionResponse);
  }

  // A serial of 0 kills whatever session has the id.
  asio::awaitable<void> kill(SessionEnd end) {
    log::debugf("Killing session with stream id: %s", end.id);
    auto session = sessions_.find(end.id);
    if (session == sessions_.end() || (end.serial != 0 && session->second.serial != end.serial)) {
      log::warningf("Unknown stream id: %s", end.id);
      co_return;
    }
    Session ended = std::move(session->second);
    sessions_.erase(session);
    co_await end_session(ended);
  }

  static asio::awaitable<void> end_session(Session& session) {
    co_await session.client->disconnect();
    session.terminal->close();
  }

  asio::awaitable<void> kill_all() {
    log::debug("Killing all sessions...");
    auto sessions = std::move(sessions_);
    sessions_.clear();
    for (auto& [id, session] : sessions) co_await end_session(session);
  }

  asio::awaitable<void> resize(const msg::Message& request) {
    log::infof("Received SetTerminalSize message: %v", msg::masked(request));
    auto id = stream_id(request.data, kCloseResizeIdFailure);
    const std::string shown_id = id ? *id : std::string();
    auto failure = [&]() -> std::optional<std::string> {
      if (!id) return id.error().message();
      auto size = terminal_size(request.data);
      if (!size) return size.error().message();
      auto session = sessions_.find(*id);
      if (session == sessions_.end()) return core::gofmt("No session with id %s", *id);
      if (!fits_terminal(size->columns) || !fits_terminal(size->rows)) {
        return core::gofmt("terminal size out of range: %d columns, %d rows", size->columns,
                           size->rows);
      }
      auto set = session->second.terminal->set_size(static_cast<std::uint16_t>(size->columns),
                                                    static_cast<std::uint16_t>(size->rows));
      if (!set) return set.error().message();
      return std::nullopt;
    }();
    if (failure) {
      boost::json::object data;
      data["streamId"] = shown_id;
      co_await refuse(
          request, MessageType::kSetTerminalSizeResponse,
          core::gofmt("Failed to set terminal size on session %s: %v", shown_id, *failure),
          std::move(data));
      co_return;
    }
    log::debugf("Terminal size was set successfully on stream session %s", *id);
    co_await succeed(request, MessageType::kSetTerminalSizeResponse);
  }

  asio::any_io_executor executor_;
  ServiceSettings settings_;
  std::string login_program_;
  const core::Timing& timing_;
  core::Chan<conn::OutgoingRef> send_;
  std::map<std::string, Session> sessions_;
  std::uint64_t last_serial_ = 0;

  core::Chan<conn::IncomingRef> open_;
  core::Chan<conn::IncomingRef> start_;
  core::Chan<conn::IncomingRef> close_;
  core::Chan<conn::IncomingRef> resize_;
  core::Chan<SessionEnd> kill_;
  core::Chan<std::monostate> kill_all_;
  core::Chan<std::monostate> shutdown_;
};

}  // namespace

std::unique_ptr<Service> make_service(const asio::any_io_executor& executor,
                                      ServiceSettings settings, const core::Paths& paths,
                                      const core::Timing& timing,
                                      core::Chan<conn::OutgoingRef> send) {
  return std::make_unique<ShellService>(executor, std::move(settings), paths, timing,
                                        std::move(send));
}

}  // namespace vx::term
