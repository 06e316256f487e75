#pragma once
// Channels with Go semantics for coroutines that all run on one event-loop thread.
//
// A Chan<T> is a cheap handle; copies share one channel. Capacity 0 is a hand-off: a send
// completes only when a receiver takes the value. close() lets receivers drain what is buffered
// and then report "closed" (an empty optional); senders blocked at that moment, and every later
// send, fail (false).
//
// core::select waits on several cases (receive, send, timer) and commits exactly one of them.
// A case that does not commit never takes or gives a value, so nothing is lost to a losing case.
//
// Nothing here locks: every operation must run on the loop thread that owns the channel.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace vx::core {

namespace asio = boost::asio;

namespace detail {

// The shared heart of one pending select: it commits once, removes the other registrations and
// resumes the waiting coroutine through the loop (never inline, so a sender never runs the
// receiver's code on its own stack).
class SelectCore {
 public:
  explicit SelectCore(std::size_t cases) : cleanups_(cases) {}
  SelectCore(const SelectCore&) = delete;
  SelectCore& operator=(const SelectCore&) = delete;
  virtual ~SelectCore() = default;

  bool committed() const { return committed_; }
  std::size_t index() const { return index_; }

  void set_cleanup(std::size_t i, std::function<void()> cleanup) {
    cleanups_[i] = std::move(cleanup);
  }

  // Called by the side that completes case i, after it has removed that case's own
  // registration.
  void commit(std::size_t i) {
    committed_ = true;
    index_ = i;
    cleanups_[i] = nullptr;
    for (auto& cleanup : cleanups_) {
      if (cleanup) std::exchange(cleanup, nullptr)();
    }
    if (resume_) std::exchange(resume_, nullptr)->post();
  }

  void commit_now(std::size_t i) {
    committed_ = true;
    index_ = i;
  }

  template <class Handler>
  void suspend(const asio::any_io_executor& executor, Handler handler) {
    resume_ = std::make_unique<Resume<Handler>>(executor, std::move(handler));
  }

 private:
  // The suspended coroutine's completion handler, resumed through its own executor.
  struct ResumeBase {
    virtual ~ResumeBase() = default;
    virtual void post() = 0;
  };
  template <class Handler>
  struct Resume final : ResumeBase {
    Resume(const asio::any_io_executor& fallback, Handler h)
        : executor(asio::get_associated_executor(h, fallback)), handler(std::move(h)) {}
    void post() override { asio::post(executor, std::move(handler)); }
    asio::associated_executor_t<Handler, asio::any_io_executor> executor;
    Handler handler;
  };

  bool committed_ = false;
  std::size_t index_ = 0;
  std::vector<std::function<void()>> cleanups_;
  std::unique_ptr<ResumeBase> resume_;
};

template <class T>
struct RecvWaiter {
  std::shared_ptr<SelectCore> core;
  std::size_t index = 0;
  std::optional<T>* slot = nullptr;
};

template <class T>
struct SendWaiter {
  std::shared_ptr<SelectCore> core;
  std::size_t index = 0;
  T* value = nullptr;
  bool* sent = nullptr;
};

template <class T>
struct ChanState {
  explicit ChanState(std::size_t cap) : capacity(cap) {}
  std::size_t capacity;
  bool closed = false;
  std::deque<T> buffer;
  std::list<RecvWaiter<T>> receivers;
  std::list<SendWaiter<T>> senders;
};

}  // namespace detail

enum class ChanStatus { ok, closed, would_block };

template <class T>
class RecvCase;
template <class T>
class SendCase;

template <class T>
class Chan {
 public:
  explicit Chan(std::size_t capacity = 0)
      : state_(std::make_shared<detail::ChanState<T>>(capacity)) {}

  // Receives the next value; empty once the channel is closed and drained.
  asio::awaitable<std::optional<T>> recv();
  // Sends a value; false when the channel is (or becomes, while waiting) closed.
  asio::awaitable<bool> send(T value);

  // Non-blocking forms. try_send leaves `value` untouched unless it returns ok.
  ChanStatus try_send(T& value);
  ChanStatus try_recv(std::optional<T>& out);

  // Idempotent.
  void close();

  bool is_closed() const { return state_->closed; }
  std::size_t size() const { return state_->buffer.size(); }
  std::size_t capacity() const { return state_->capacity; }

  RecvCase<T> on_recv() const { return RecvCase<T>(*this); }
  SendCase<T> on_send(T value) const { return SendCase<T>(*this, std::move(value)); }

  // Identity: copies of one channel compare equal.
  const void* id() const { return state_.get(); }
  bool operator==(const Chan& other) const { return state_ == other.state_; }

 private:
  friend class RecvCase<T>;
  friend class SendCase<T>;
  std::shared_ptr<detail::ChanState<T>> state_;
};

template <class T>
ChanStatus Chan<T>::try_send(T& value) {
  auto& s = *state_;
  if (s.closed) return ChanStatus::closed;
  if (!s.receivers.empty()) {
    auto waiter = std::move(s.receivers.front());
    s.receivers.pop_front();
    waiter.slot->emplace(std::move(value));
    waiter.core->commit(waiter.index);
    return ChanStatus::ok;
  }
  if (s.buffer.size() < s.capacity) {
    s.buffer.push_back(std::move(value));
    return ChanStatus::ok;
  }
  return ChanStatus::would_block;
}

template <class T>
ChanStatus Chan<T>::try_recv(std::optional<T>& out) {
  auto& s = *state_;
  if (!s.buffer.empty()) {
    out.emplace(std::move(s.buffer.front()));
    s.buffer.pop_front();
    if (!s.senders.empty()) {
      auto waiter = std::move(s.senders.front());
      s.senders.pop_front();
      s.buffer.push_back(std::move(*waiter.value));
      *waiter.sent = true;
      waiter.core->commit(waiter.index);
    }
    return ChanStatus::ok;
  }
  if (!s.senders.empty()) {
    auto waiter = std::move(s.senders.front());
    s.senders.pop_front();
    out.emplace(std::move(*waiter.value));
    *waiter.sent = true;
    waiter.core->commit(waiter.index);
    return ChanStatus::ok;
  }
  return s.closed ? ChanStatus::closed : ChanStatus::would_block;
}

template <class T>
void Chan<T>::close() {
  auto& s = *state_;
  if (s.closed) return;
  s.closed = true;
  // Waiting receivers imply an empty buffer: they all see "closed".
  while (!s.receivers.empty()) {
    auto waiter = std::move(s.receivers.front());
    s.receivers.pop_front();
    waiter.core->commit(waiter.index);
  }
  while (!s.senders.empty()) {
    auto waiter = std::move(s.senders.front());
    s.senders.pop_front();
    *waiter.sent = false;
    waiter.core->commit(waiter.index);
  }
}

// Select cases. Each has a result type, an immediate attempt and a registration.

template <class T>
class RecvCase {
 public:
  using Result = std::optional<T>;
  explicit RecvCase(Chan<T> chan) : chan_(std::move(chan)) {}

  bool try_now(Result& out) { return chan_.try_recv(out) != ChanStatus::would_block; }

  void enlist(const std::shared_ptr<detail::SelectCore>& core, std::size_t index, Result& out) {
    auto state = chan_.state_;
    auto it =
        state->receivers.insert(state->receivers.end(), detail::RecvWaiter<T>{core, index, &out});
    std::weak_ptr<detail::ChanState<T>> weak = state;
    core->set_cleanup(index, [weak, it] {
      if (auto s = weak.lock()) s->receivers.erase(it);
    });
  }

 private:
  Chan<T> chan_;
};

template <class T>
class SendCase {
 public:
  // True when the value was taken; false when the channel was closed.
  using Result = bool;
  SendCase(Chan<T> chan, T value) : chan_(std::move(chan)), value_(std::move(value)) {}

  bool try_now(Result& out) {
    switch (chan_.try_send(value_)) {
      case ChanStatus::ok:
        out = true;
        return true;
      case ChanStatus::closed:
        out = false;
        return true;
      case ChanStatus::would_block:
        return false;
    }
    return false;
  }

  void enlist(const std::shared_ptr<detail::SelectCore>& core, std::size_t index, Result& out) {
    auto state = chan_.state_;
    auto it = state->senders.insert(state->senders.end(),
                                    detail::SendWaiter<T>{core, index, &value_, &out});
    std::weak_ptr<detail::ChanState<T>> weak = state;
    core->set_cleanup(index, [weak, it] {
      if (auto s = weak.lock()) s->senders.erase(it);
    });
  }

 private:
  Chan<T> chan_;
  T value_;
};

// Fires after a duration unless another case commits first. Without a duration it never fires
// and arms no timer, for a wait that needs its timeout only some of the time.
class TimerCase {
 public:
  using Result = std::monostate;
  explicit TimerCase(std::optional<std::chrono::steady_clock::duration> after) : after_(after) {}

  bool try_now(Result&) { return false; }

  void enlist(const std::shared_ptr<detail::SelectCore>& core, std::size_t index, Result&) {
    if (!after_) return;
    timer_.emplace(executor_, *after_);
    std::weak_ptr<detail::SelectCore> weak = core;
    timer_->async_wait([weak, index](boost::system::error_code ec) {
      auto c = weak.lock();
      if (!ec && c && !c->committed()) c->commit(index);
    });
    core->set_cleanup(index, [this] { timer_->cancel(); });
  }

  void bind(const asio::any_io_executor& executor) { executor_ = executor; }

 private:
  std::optional<std::chrono::steady_clock::duration> after_;
  asio::any_io_executor executor_;
  std::optional<asio::steady_timer> timer_;
};

inline TimerCase after(std::chrono::steady_clock::duration d) {
  return TimerCase(d);
}

// Fires after the duration when there is one, never otherwise.
inline TimerCase after_or_never(std::optional<std::chrono::steady_clock::duration> d) {
  return TimerCase(d);
}

namespace detail {

template <class... Cases>
class SelectState : public SelectCore {
 public:
  explicit SelectState(Cases... cases)
      : SelectCore(sizeof...(Cases)), cases_(std::move(cases)...) {}

  bool try_now() { return try_now_from<0>(); }

  void enlist(const std::shared_ptr<SelectCore>& self, const asio::any_io_executor& executor) {
    enlist_from<0>(self, executor);
  }

  std::variant<typename Cases::Result...> result() { return result_at<0>(index()); }

 private:
  template <std::size_t I>
  bool try_now_from() {
    if constexpr (I == sizeof...(Cases)) {
      return false;
    } else {
      if (std::get<I>(cases_).try_now(std::get<I>(results_))) {
        commit_now(I);
        return true;
      }
      return try_now_from<I + 1>();
    }
  }

  template <std::size_t I>
  void enlist_from(const std::shared_ptr<SelectCore>& self, const asio::any_io_executor& executor) {
    if constexpr (I < sizeof...(Cases)) {
      auto& c = std::get<I>(cases_);
      if constexpr (std::is_same_v<std::decay_t<decltype(c)>, TimerCase>) c.bind(executor);
      c.enlist(self, I, std::get<I>(results_));
      enlist_from<I + 1>(self, executor);
    }
  }

  template <std::size_t I>
  std::variant<typename Cases::Result...> result_at(std::size_t i) {
    if constexpr (I + 1 == sizeof...(Cases)) {
      return std::variant<typename Cases::Result...>(std::in_place_index<I>,
                                                     std::move(std::get<I>(results_)));
    } else {
      if (i == I) {
        return std::variant<typename Cases::Result...>(std::in_place_index<I>,
                                                       std::move(std::get<I>(results_)));
      }
      return result_at<I + 1>(i);
    }
  }

  std::tuple<Cases...> cases_;
  std::tuple<typename Cases::Result...> results_;
};

}  // namespace detail

// Waits until exactly one case commits and returns its result at that case's index. Cases that
// are ready at once win in argument order.
template <class... Cases>
asio::awaitable<std::variant<typename Cases::Result...>> select(Cases... cases) {
  auto state = std::make_shared<detail::SelectState<Cases...>>(std::move(cases)...);
  if (!state->try_now()) {
    auto executor = co_await asio::this_coro::executor;
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
        [state, executor](auto handler) {
          state->enlist(state, executor);
          state->suspend(executor, std::move(handler));
        },
        asio::use_awaitable);
  }
  co_return state->result();
}

template <class T>
asio::awaitable<std::optional<T>> Chan<T>::recv() {
  auto r = co_await select(on_recv());
  co_return std::move(std::get<0>(r));
}

template <class T>
asio::awaitable<bool> Chan<T>::send(T value) {
  auto r = co_await select(on_send(std::move(value)));
  co_return std::get<0>(r);
}

// Waits for a duration on the current executor.
inline asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  boost::system::error_code ec;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

}  // namespace vx::core
