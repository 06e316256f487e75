#include "core/spawn.hpp"

#include <boost/asio/co_spawn.hpp>
#include <exception>
#include <utility>

#include "log/log.hpp"

namespace vx::core {

void spawn(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task,
           std::string name, Lifetime lifetime) {
  boost::asio::co_spawn(
      executor, std::move(task),
      [name = std::move(name), lifetime](const std::exception_ptr& failure) {
        if (failure) {
          try {
            std::rethrow_exception(failure);
          } catch (const std::exception& e) {
            log::errorf("Task %s ended by an exception: %s", name, std::string(e.what()));
          } catch (...) {
            log::errorf("Task %s ended by an unknown exception", name);
          }
        } else if (lifetime == Lifetime::process) {
          log::errorf("Task %s ended, but it should run as long as the agent", name);
        }
      });
}

}  // namespace vx::core
