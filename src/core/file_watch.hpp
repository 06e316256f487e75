#pragma once
// Change watch on one file or one directory, read through inotify without blocking the loop.
//
// open() starts a reader task on the given executor. It puts each change on events(), a
// capacity-0 channel, in the order the kernel reported them, and waits until the consumer takes
// each one, so the kernel queue is the only buffer. The kernel merges an event into an identical
// one not yet read, so two quick writes of one file may show up once. Problems that do not end the
// watch (the kernel queue overflowed and changes were lost) go to errors(), which keeps the first
// one not yet taken and drops later ones, so a consumer that never looks at errors() is not
// stalled. A read failure is put on errors() and ends the watch.
//
// When the watch ends, by close(), by destroying the FileWatch or by a read failure, both channels
// are closed: a consumer waiting for an event learns that none will come. Everything here runs on
// the loop thread that owns the executor.
#include <sys/inotify.h>

#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "core/chan.hpp"
#include "core/error.hpp"
#include "core/gofmt.hpp"

namespace vx::core {

// What to be told about. Every kind of change, each write as it happens: for consumers that
// gather a burst of changes themselves.
inline constexpr std::uint32_t kWatchAllChanges = IN_CREATE | IN_MODIFY | IN_DELETE |
                                                  IN_DELETE_SELF | IN_MOVED_FROM | IN_MOVED_TO |
                                                  IN_MOVE_SELF | IN_ATTRIB;
// One event when a writer closes the file: an open-write-close shows up once, however many
// write calls it made, and only after the new content is complete.
inline constexpr std::uint32_t kWatchFinishedWrites = IN_CLOSE_WRITE;

struct WatchEvent {
  // The watched path for a change of the watched file or directory itself; for a change of an
  // entry of a watched directory, the directory path, a slash and the entry's name.
  std::string name;
  // The inotify event bits.
  std::uint32_t mask = 0;

  // A new entry, also one moved into a watched directory.
  bool is_create() const { return (mask & (IN_CREATE | IN_MOVED_TO)) != 0; }
  bool is_write() const { return (mask & (IN_MODIFY | IN_CLOSE_WRITE)) != 0; }
  bool is_remove() const { return (mask & (IN_DELETE | IN_DELETE_SELF)) != 0; }
  // Moved away, also the watched path itself.
  bool is_rename() const { return (mask & (IN_MOVED_FROM | IN_MOVE_SELF)) != 0; }
  bool is_attribute_change() const { return (mask & IN_ATTRIB) != 0; }
};

// %v of an event: the quoted name and the change kinds, as in "/etc/db": CREATE|WRITE.
void go_render(std::string& out, const WatchEvent& event, const GoSpec& spec);

class FileWatch {
 public:
  // Fails when inotify is not available or the path cannot be watched (for example it does not
  // exist); the text names the path and the system's reason.
  static Expected<FileWatch> open(const asio::any_io_executor& executor, const std::string& path,
                                  std::uint32_t events = kWatchAllChanges);

  // A moved-from watch may only be assigned to or destroyed.
  FileWatch(FileWatch&& other) noexcept = default;
  FileWatch& operator=(FileWatch&& other) noexcept;
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;
  ~FileWatch();

  Chan<WatchEvent> events() const;
  Chan<Error> errors() const;

  // Ends the watch. Idempotent.
  void close();

 private:
  struct State;
  explicit FileWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}
  // The reader task; it shares the state so that it outlives the FileWatch that started it.
  static asio::awaitable<void> read_events(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
};

}  // namespace vx::core
