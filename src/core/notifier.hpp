#pragma once
// Fans one event out to any number of subscribers.
//
// One task, spawned on the executor given at construction, owns the subscriber list; every call
// hands its request to that task over a capacity-0 channel and completes once the task has taken
// it, so callers on any coroutine of the loop need no lock. A notification is put on each
// subscriber's channel in turn, waiting until that subscriber takes it: a subscriber that stops
// receiving without unsubscribing stalls every later call.
//
// stop() (or destroying the notifier) ends the task. It then closes every subscribed channel, so
// a subscriber waiting for an event learns that none will come, and every later call returns at
// once: subscribe() gives an already closed channel.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <variant>

#include "core/chan.hpp"

namespace vx::core {

// What a subscriber receives: that the announced thing happened, nothing more.
struct Event {};

class Notifier {
 public:
  explicit Notifier(const asio::any_io_executor& executor);
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // A new capacity-0 channel that receives every later notification.
  asio::awaitable<Chan<Event>> subscribe();
  // A channel that was never subscribed, or no longer is, changes nothing. The channel stays
  // open: it belongs to the subscriber.
  asio::awaitable<void> unsubscribe(Chan<Event> subscriber);
  // Completes when the task has taken the notification, not when subscribers have received it.
  asio::awaitable<void> notify();
  asio::awaitable<void> stop();

 private:
  Chan<Chan<Event>> subscribe_;
  Chan<Chan<Event>> unsubscribe_;
  Chan<Event> notify_;
  Chan<std::monostate> stop_;
};

}  // namespace vx::core
