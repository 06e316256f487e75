#pragma once
// What the configuration store's watch tells its handlers after a burst of changes.
#include <boost/asio/awaitable.hpp>
#include <functional>

namespace vx::cfg {

enum class FileEventType : int { kModified = 0, kCreated = 1, kDeleted = 2, kRenamed = 3 };

// Handlers are coroutines: the watch awaits each in turn, so a handler may wait (for a channel,
// a timer, a tool run) and the next handler still starts only after it has finished. The watch
// keeps its own copy of the callback while the coroutine runs, so a lambda's captures stay valid.
using FileEventCallback = std::function<boost::asio::awaitable<void>(FileEventType)>;

}  // namespace vx::cfg
