#include "core/notifier.hpp"

#include <map>
#include <utility>

#include "core/spawn.hpp"

namespace vx::core {

namespace {

// The notifier's task. It takes only copies of the request channels, so it never touches the
// Notifier object, which may be gone by the time the task ends.
asio::awaitable<void> serve_subscribers(Chan<Chan<Event>> subscribe, Chan<Chan<Event>> unsubscribe,
                                        Chan<Event> notify, Chan<std::monostate> stop) {
  std::map<const void*, Chan<Event>> subscribers;
  for (bool running = true; running;) {
    auto request = co_await select(subscribe.on_recv(), unsubscribe.on_recv(), notify.on_recv(),
                                   stop.on_recv());
    switch (request.index()) {
      case 0: {
        const auto& subscriber = *std::get<0>(request);
        subscribers.emplace(subscriber.id(), subscriber);
        break;
      }
      case 1:
        subscribers.erase(std::get<1>(request)->id());
        break;
      case 2:
        for (auto& [id, subscriber] : subscribers) co_await subscriber.send(Event());
        break;
      default:  // a stop request, or the Notifier closing `stop` as it goes away
        running = false;
        break;
    }
  }
  subscribe.close();
  unsubscribe.close();
  notify.close();
  stop.close();
  for (auto& [id, subscriber] : subscribers) subscriber.close();
}

}  // namespace

Notifier::Notifier(const asio::any_io_executor& executor) {
  spawn(executor, serve_subscribers(subscribe_, unsubscribe_, notify_, stop_), "notifier");
}

Notifier::~Notifier() {
  stop_.close();
}

asio::awaitable<Chan<Event>> Notifier::subscribe() {
  Chan<Event> subscriber;
  if (!co_await subscribe_.send(subscriber)) subscriber.close();
  co_return subscriber;
}

asio::awaitable<void> Notifier::unsubscribe(Chan<Event> subscriber) {
  co_await unsubscribe_.send(std::move(subscriber));
}

asio::awaitable<void> Notifier::notify() {
  co_await notify_.send(Event());
}

asio::awaitable<void> Notifier::stop() {
  co_await stop_.send(std::monostate());
}

}  // namespace vx::core
