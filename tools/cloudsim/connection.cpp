#include "connection.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

#include "core/format.hpp"

namespace vx::cloudsim {

namespace asio = boost::asio;

namespace {

// Only operator commands feed the queue: a full one means the writer is stuck.
constexpr std::size_t kQueueCapacity = 1024;

}  // namespace

Connection::Connection(std::string id, Endpoint endpoint, std::unique_ptr<net::WsStream> stream,
                       Duration ping_period, EventLog& events)
    : id_(std::move(id)),
      endpoint_(endpoint),
      stream_(std::move(stream)),
      remote_(stream_->remote_address()),
      ping_period_(ping_period),
      events_(events),
      queue_(kQueueCapacity) {}

Expected<void> Connection::send_text(std::string text, std::string label) {
  return enqueue(TextFrame{std::move(text), std::move(label)});
}

Expected<void> Connection::send_binary(std::string bytes, std::string label) {
  return enqueue(TextFrame{std::move(bytes), std::move(label), true});
}

Expected<void> Connection::set_ping_period(Duration period) {
  return enqueue(PingPeriod{period});
}

Expected<void> Connection::close() {
  return enqueue(CloseFrame{});
}

Expected<void> Connection::stall() {
  auto queued = enqueue(Stall{});
  // The reader stops at once: what arrives from now on is never looked at.
  if (queued) stalled_ = true;
  return queued;
}

asio::awaitable<void> Connection::ended() {
  (void)co_await ended_.recv();
}

Expected<void> Connection::enqueue(Outgoing item) {
  if (ending_) return fail(core::format("{}: connection is ending", word(name())));
  if (stalled_) return fail(core::format("{}: connection is stalled", word(name())));
  if (queue_.try_send(item) != core::ChanStatus::ok) {
    return fail(core::format("{}: write queue is full", word(name())));
  }
  ++unwritten_;
  return {};
}

asio::awaitable<Expected<void>> Connection::write_binary(std::string bytes) {
  if (unwritten_ > 0 || write_lock_.locked() || ending_ || stalled_) {
    co_return send_binary(std::move(bytes), "");
  }
  auto writing = co_await write_lock_.lock();
  auto written = co_await stream_->write({true, std::move(bytes)});
  if (!written) write_failed("write", written.error());
  co_return written;
}

void Connection::drop() {
  end();
  stream_->abort();
}

void Connection::end() {
  ending_ = true;
  queue_.close();
  ended_.close();
}

void Connection::write_failed(std::string_view what, const Error& error) {
  if (!ending_)
    events_.error(core::format("{}: {} failed: {}", word(name()), what, error.message()));
  drop();
}

asio::awaitable<bool> Connection::write_text(TextFrame frame) {
  auto writing = co_await write_lock_.lock();
  net::Frame out;
  out.payload = std::move(frame.text);
  out.binary = frame.binary;
  auto written = co_await stream_->write(std::move(out));
  if (!written) {
    write_failed("write", written.error());
    co_return false;
  }
  if (!frame.binary || !frame.label.empty()) {
    events_.emit(core::format("SENT {} {}", word(name()), word(frame.label)));
  }
  co_return true;
}

asio::awaitable<bool> Connection::write_ping() {
  auto writing = co_await write_lock_.lock();
  auto pinged = co_await stream_->ping();
  if (!pinged) {
    write_failed("ping", pinged.error());
    co_return false;
  }
  events_.emit(core::format("PING {}", word(name())));
  co_return true;
}

asio::awaitable<void> Connection::run_writer(std::shared_ptr<Connection> self) {
  auto& conn = *self;
  using Clock = std::chrono::steady_clock;
  auto next_ping = Clock::now() + conn.ping_period_;
  while (!conn.ending_) {
    std::optional<Outgoing> item;
    if (conn.ping_period_ > Duration::zero()) {
      const auto wait = std::max(Duration::zero(), next_ping - Clock::now());
      auto chosen = co_await core::select(conn.queue_.on_recv(), core::after(wait));
      if (chosen.index() == 1) {
        if (!co_await conn.write_ping()) break;
        // Keep to the beat; after a stall, start a fresh one rather than catching up in a burst.
        next_ping += conn.ping_period_;
        if (next_ping < Clock::now()) next_ping = Clock::now() + conn.ping_period_;
        continue;
      }
      item = std::move(std::get<0>(chosen));
    } else {
      item = co_await conn.queue_.recv();
    }
    if (!item || conn.ending_) break;
    // Counted as written once carried out, or once the writer gives up.
    struct Done {
      std::size_t& unwritten;
      ~Done() { --unwritten; }
    } done{conn.unwritten_};

    if (auto* text = std::get_if<TextFrame>(&*item)) {
      if (!co_await conn.write_text(std::move(*text))) break;
    } else if (auto* period = std::get_if<PingPeriod>(&*item)) {
      conn.ping_period_ = period->period;
      next_ping = Clock::now() + conn.ping_period_;
    } else if (std::holds_alternative<Stall>(*item)) {
      co_await conn.ended();
      break;
    } else {
      auto writing = co_await conn.write_lock_.lock();
      auto closed = co_await conn.stream_->close();
      if (!closed) conn.write_failed("close", closed.error());
      break;
    }
  }
  conn.end();
}

}  // namespace vx::cloudsim
