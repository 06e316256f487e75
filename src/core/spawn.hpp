#pragma once
// The one way to start a task on the loop. An exception that escapes a task is logged with the
// task's name instead of vanishing; a task that should live as long as the process logs when it
// ends all the same, since whatever it served has then stopped.
//
//   core::spawn(executor, dispatcher.start(), "dispatcher", core::Lifetime::process);
//   core::spawn(executor, handle_message(request), "request handler");
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <string>

namespace vx::core {

enum class Lifetime {
  // The task ends when its work is done.
  bounded,
  // The task serves as long as the process runs; its end is a fault.
  process,
};

void spawn(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task,
           std::string name, Lifetime lifetime = Lifetime::bounded);

// Tasks started by spawn() that have not ended yet: a figure that keeps growing while the agent
// does the same things over and over shows tasks that never end.
std::size_t live_tasks();

}  // namespace vx::core
