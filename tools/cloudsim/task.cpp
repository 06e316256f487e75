#include "task.hpp"

#include <boost/asio/co_spawn.hpp>
#include <exception>

#include "core/format.hpp"

namespace vx::cloudsim {

void spawn(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task,
           EventLog& events, std::function<void()> then) {
  boost::asio::co_spawn(executor, std::move(task),
                        [&events, then = std::move(then)](const std::exception_ptr& failure) {
                          if (failure) {
                            try {
                              std::rethrow_exception(failure);
                            } catch (const std::exception& e) {
                              events.error(core::format("internal: {}", e.what()));
                            } catch (...) {
                              events.error("internal: unknown exception");
                            }
                          }
                          if (then) then();
                        });
}

}  // namespace vx::cloudsim
