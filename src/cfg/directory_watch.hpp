#pragma once
// The change watch of the configuration database's directory.
//
// Each start() opens a new file-system watcher and starts a watch task on the executor. The task
// notes which kinds of change the database file or the private file went through, and once no
// event has arrived for a quiet period it dispatches them, in the order Modified, Created,
// Deleted, Renamed, to every handler in registration order. Handlers run on the watch task, one
// after the other; dispatches never overlap, not even those of a watch that is ending and the
// one that replaced it.
//
// The owner (the store access object) lives for the whole process and calls everything here on
// the loop thread. Handlers are added during start-up; one added while a dispatch runs is called
// from the next dispatch on.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "cfg/file_event.hpp"
#include "core/chan.hpp"
#include "core/file_watch.hpp"
#include "core/timing.hpp"

namespace vx::cfg {

class DirectoryWatch {
 public:
  // Watches the directory of the two files; only changes of exactly these paths are dispatched.
  DirectoryWatch(boost::asio::any_io_executor executor, core::Timing timing, std::string directory,
                 std::string path, std::string path_private);
  // Ends the current watch.
  ~DirectoryWatch();
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

  void add_handler(FileEventCallback handler);

  // A watcher that cannot be set up is logged and leaves no watch running until the next call.
  // A watch that is still running is ended first, so that one watch at a time reports changes.
  void start();

  // Asks the current watch to end and returns at once; the watch ends when its task next looks,
  // at the latest once a dispatch in progress has finished. Does nothing without a watch.
  void stop();

 private:
  struct Shared;

  static boost::asio::awaitable<void> watch_task(std::shared_ptr<Shared> shared,
                                                 core::FileWatch watcher, core::Chan<bool> stop);
  static boost::asio::awaitable<void> process_events(Shared& shared);
  static boost::asio::awaitable<void> dispatch_event(Shared& shared, FileEventType type);

  boost::asio::any_io_executor executor_;
  // What the watch tasks share with this object: it outlives a task that is still ending.
  std::shared_ptr<Shared> shared_;
  // The current watch's own stop channel (capacity 1), so that a stop meant for a watch that is
  // still ending can never end the one that replaced it.
  std::optional<core::Chan<bool>> stop_;
};

}  // namespace vx::cfg
