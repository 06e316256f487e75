#pragma once
// Starting vx-cloud's tasks on the loop.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <functional>

#include "events.hpp"

namespace vx::cloudsim {

// Starts the task. An exception that escapes it becomes an ERROR line instead of vanishing;
// `then`, when given, runs after the task ends however it ends.
void spawn(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task,
           EventLog& events, std::function<void()> then = {});

}  // namespace vx::cloudsim
