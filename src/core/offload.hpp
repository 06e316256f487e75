#pragma once
// Blocking work off the event loop: fsync, hashing a big file, a directory scan of unknown size.
//
//   BlockingPool pool;                                    // main owns it, services borrow it
//   auto digest = co_await offload(pool, [path] { return md5_of(path); });
//
// The callable runs on one of the pool's threads; the awaiting coroutine resumes on its own
// executor with the result, or with the callable's exception rethrown. The callable must not
// touch loop-owned state: it runs concurrently with the loop.
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace vx::core {

namespace asio = boost::asio;

// A few threads for blocking work. Create it after the event loop's io_context, so that it is
// destroyed first: its destructor waits for queued work, whose results are posted to the loop.
class BlockingPool {
 public:
  explicit BlockingPool(std::size_t threads = 2);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  asio::thread_pool::executor_type executor() { return pool_.get_executor(); }

 private:
  asio::thread_pool pool_;
};

namespace detail {

template <class R>
struct OffloadOutcome {
  std::optional<R> value;
  std::exception_ptr failure;
};

template <>
struct OffloadOutcome<void> {
  std::exception_ptr failure;
};

// Runs the callable on the pool, then completes the handler through the handler's own executor.
template <class F>
struct OffloadInitiation {
  using Result = std::invoke_result_t<F&>;

  template <class Handler>
  void operator()(Handler handler) {
    auto pool_executor = pool->executor();
    asio::post(pool_executor, [fn = std::move(fn), handler = std::move(handler)]() mutable {
      OffloadOutcome<Result> outcome;
      try {
        if constexpr (std::is_void_v<Result>) {
          std::invoke(fn);
        } else {
          outcome.value.emplace(std::invoke(fn));
        }
      } catch (...) {
        outcome.failure = std::current_exception();
      }
      auto resume = asio::get_associated_executor(handler);
      asio::post(resume, [handler = std::move(handler), outcome = std::move(outcome)]() mutable {
        std::move(handler)(std::move(outcome));
      });
    });
  }

  BlockingPool* pool;
  F fn;
};

}  // namespace detail

template <class F>
asio::awaitable<std::invoke_result_t<F&>> offload(BlockingPool& pool, F fn) {
  using Result = std::invoke_result_t<F&>;
  detail::OffloadInitiation<F> initiation{&pool, std::move(fn)};
  auto outcome = co_await asio::async_initiate<const asio::use_awaitable_t<>,
                                               void(detail::OffloadOutcome<Result>)>(
      std::move(initiation), asio::use_awaitable);
  if (outcome.failure) std::rethrow_exception(outcome.failure);
  if constexpr (std::is_void_v<Result>) {
    co_return;
  } else {
    co_return std::move(*outcome.value);
  }
}

}  // namespace vx::core
