#include "shell.hpp"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/object.hpp>
#include <cerrno>
#include <csignal>
#include <optional>

#include "core/chan.hpp"
#include "core/format.hpp"
#include "envelope.hpp"
#include "task.hpp"

namespace vx::cloudsim {

namespace asio = boost::asio;

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
// How long a device may take to answer an open or start, which includes dialling /streams.
constexpr auto kAnswerWait = std::chrono::seconds(60);
// The most keys read from the operator's terminal at once.
constexpr std::size_t kKeysAtOnce = 4096;

// The operator's terminal in raw mode for as long as this lives; nothing when input is no
// terminal.
class RawMode {
 public:
  explicit RawMode(int fd) {
    if (::isatty(fd) == 0 || ::tcgetattr(fd, &saved_) != 0) return;
    termios raw = saved_;
    ::cfmakeraw(&raw);
    if (::tcsetattr(fd, TCSANOW, &raw) == 0) fd_ = fd;
  }
  ~RawMode() {
    if (fd_ >= 0) ::tcsetattr(fd_, TCSANOW, &saved_);
  }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

 private:
  int fd_ = -1;
  termios saved_{};
};

std::optional<winsize> window_size() {
  winsize size{};
  for (int fd : {STDOUT_FILENO, STDIN_FILENO}) {
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size;
  }
  return std::nullopt;
}

void write_out(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

class Session {
 public:
  Session(ShellContext& context, std::shared_ptr<Connection> device, std::string stream_id)
      : context_(context), device_(std::move(device)), stream_id_(std::move(stream_id)) {}

  // Sends a request about this session; returns its request id, empty when it could not go out.
  std::string request(std::string_view type, boost::json::object data = {}) {
    data["streamId"] = stream_id_;
    auto id = context_.next_request_id();
    auto sent = device_->send_text(make_request(id, device_->client_id(), type, data), id);
    if (!sent) {
      context_.events.error(sent.error().message());
      return {};
    }
    return id;
  }

  // The state of the answer, or why there is none.
  asio::awaitable<std::string> ask(std::string_view type) {
    auto id = context_.next_request_id();
    auto answer = context_.server.await_answer(id);
    boost::json::object data;
    data["streamId"] = stream_id_;
    auto sent = device_->send_text(make_request(id, device_->client_id(), type, data), id);
    if (!sent) co_return sent.error().message();
    auto state = co_await core::select(answer.on_recv(), core::after(kAnswerWait));
    if (state.index() == 1) co_return "no answer";
    co_return std::get<0>(state).value_or("no answer");
  }

  void send_size() {
    const auto size = window_size();
    if (!size) return;
    boost::json::object data;
    data["columns"] = size->ws_col;
    data["rows"] = size->ws_row;
    request("SetTerminalSize", std::move(data));
  }

  const std::string& stream_id() const { return stream_id_; }

 private:
  ShellContext& context_;
  std::shared_ptr<Connection> device_;
  std::string stream_id_;
};

enum class End { logged_out, end_of_input, signalled };

// Writes the operator's keys to the device, `typed_ahead` first, until cancelled, the end of input
// or a failed write. `ended` gets End::end_of_input at the end of input, and is closed on return.
asio::awaitable<void> relay_keys(asio::posix::stream_descriptor& input, Connection& stream,
                                 std::string typed_ahead, core::Chan<End> ended) {
  std::string keys = std::move(typed_ahead);
  for (;;) {
    if (!keys.empty() && !co_await stream.write_binary(std::move(keys))) break;
    keys.assign(kKeysAtOnce, '\0');
    auto [ec, n] = co_await input.async_read_some(asio::buffer(keys), kAwait);
    if (ec == asio::error::operation_aborted) break;
    if (ec) {
      auto end_of_input = End::end_of_input;
      ended.try_send(end_of_input);
      break;
    }
    keys.resize(n);
  }
  ended.close();
}

// Relays the device's output until the session ends; the keys go their own way.
asio::awaitable<End> relay(Session& session, StreamClaim& claim, core::Chan<End> keys_ended,
                           core::Chan<int> signals) {
  for (;;) {
    auto next =
        co_await core::select(claim.frames.on_recv(), keys_ended.on_recv(), signals.on_recv());
    if (next.index() == 0) {
      auto& output = std::get<0>(next);
      if (!output) co_return End::logged_out;
      write_out(*output);
    } else if (next.index() == 1) {
      // Without an end of input the keys stopped on a failed write: the device has gone.
      co_return std::get<1>(next).value_or(End::logged_out);
    } else {
      const int signal = std::get<2>(next).value_or(SIGTERM);
      if (ends_vx_cloud(signal)) co_return End::signalled;
      session.send_size();
    }
  }
}

std::string_view end_text(End end) {
  switch (end) {
    case End::logged_out:
      return "closed";
    case End::end_of_input:
      return "end of input";
    case End::signalled:
      return "signal";
  }
  return "closed";
}

}  // namespace

asio::awaitable<bool> run_shell(ShellContext context, std::string target,
                                asio::posix::stream_descriptor& input, std::string typed_ahead) {
  auto device = context.server.find(unword(target));
  if (!device || device->endpoint() != Endpoint::manager) {
    context.events.error(core::format("no such device: {}", target));
    co_return true;
  }
  Session session(context, device, "shell-" + context.next_request_id());
  auto claim = context.server.claim_stream(session.stream_id());
  const auto opened = co_await session.ask("OpenRshSession");
  std::optional<std::shared_ptr<Connection>> arrived;
  if (opened == "Completed") {
    // The device dials /streams before it answers; its connection may still be on its way in.
    auto in = co_await core::select(claim->arrived.on_recv(), core::after(kAnswerWait));
    if (in.index() == 0) arrived = std::move(std::get<0>(in));
  }
  context.server.release_stream(session.stream_id());
  if (!arrived || !*arrived) {
    context.events.error(core::format("shell {}: open: {}", word(target), opened));
    co_return true;
  }
  auto stream = *arrived;
  const auto started = co_await session.ask("StartRshTransfer");
  if (started != "Completed") {
    context.events.error(core::format("shell {}: start: {}", word(target), started));
    session.request("CloseRshSession");
    co_return true;
  }
  context.events.emit(core::format("SHELL {} {} started", word(target), word(session.stream_id())));

  const auto executor = co_await asio::this_coro::executor;
  End end{};
  SignalWatch::Hold hold(context.signals);
  {
    const RawMode raw(input.native_handle());
    context.events.hold();
    session.send_size();
    // What came before the relay began goes out first, the rest straight as it arrives.
    for (std::optional<std::string> early; claim->frames.try_recv(early) == core::ChanStatus::ok;
         early.reset()) {
      write_out(*early);
    }
    claim->direct = write_out;
    core::Chan<End> keys_ended(1);
    spawn(executor, relay_keys(input, *stream, std::move(typed_ahead), keys_ended), context.events);

    end = co_await relay(session, *claim, keys_ended, hold.signals());
    claim->direct = nullptr;
    if (end != End::logged_out) session.request("CloseRshSession");
    boost::system::error_code ignored;
    input.cancel(ignored);
    // A write of keys that a hung device does not take ends with its connection.
    auto finished = co_await core::select(keys_ended.on_recv(), core::after(kAnswerWait));
    if (finished.index() == 1) stream->drop();
    while (co_await keys_ended.recv()) {
    }
  }
  context.events.release();
  context.events.emit(
      core::format("SHELL {} {} ended {}", word(target), word(session.stream_id()), end_text(end)));
  // Let go of the signals only now: one that comes from here on ends vx-cloud at once, and
  // nothing is left to restore or print. One caught since the relay ended still ends it.
  const bool signalled_late = hold.release();
  co_return end != End::signalled && !signalled_late;
}

}  // namespace vx::cloudsim
