#include "cfg/directory_watch.hpp"

#include <utility>
#include <variant>
#include <vector>

#include "core/lock.hpp"
#include "core/spawn.hpp"
#include "log/log.hpp"

namespace vx::cfg {

namespace asio = boost::asio;

namespace {

// The kinds of change seen since the last dispatch.
struct RecordedChanges {
  bool create = false;
  bool write = false;
  bool remove = false;
  bool rename = false;
  bool attribute = false;

  bool any() const { return create || write || remove || rename || attribute; }
};

}  // namespace

struct DirectoryWatch::Shared {
  core::Timing::Duration quiet_period{};
  std::string directory;
  std::string path;
  std::string path_private;
  RecordedChanges recorded;
  // Wakes the current watch when one that is ending recorded a change it will not dispatch
  // (capacity 1: one wake-up covers any number of such changes).
  core::Chan<bool> recorded_by_ending_watch{1};
  std::vector<FileEventCallback> handlers;
  // Held for a whole dispatch, by whichever watch task runs it.
  core::Mutex dispatching;
};

namespace {

void record_event(RecordedChanges& recorded, const core::WatchEvent& event) {
  recorded.create = recorded.create || event.is_create();
  // A new file arrives with its content: handlers that only look for changed content see it too.
  recorded.write = recorded.write || event.is_write() || event.is_create();
  recorded.remove = recorded.remove || event.is_remove();
  recorded.rename = recorded.rename || event.is_rename();
  recorded.attribute = recorded.attribute || event.is_attribute_change();
}

}  // namespace

DirectoryWatch::DirectoryWatch(asio::any_io_executor executor, core::Timing timing,
                               std::string directory, std::string path, std::string path_private)
    : executor_(std::move(executor)), shared_(std::make_shared<Shared>()) {
  shared_->quiet_period = timing.config_watch_quiet_period();
  shared_->directory = std::move(directory);
  shared_->path = std::move(path);
  shared_->path_private = std::move(path_private);
}

DirectoryWatch::~DirectoryWatch() {
  stop();
}

void DirectoryWatch::add_handler(FileEventCallback handler) {
  shared_->handlers.push_back(std::move(handler));
}

void DirectoryWatch::start() {
  stop();
  log::infof("Watching directory: %s", shared_->directory);
  auto watcher = core::FileWatch::open(executor_, shared_->directory);
  if (!watcher) {
    log::error(watcher.error().message());
    return;
  }
  core::Chan<bool> stop_channel(1);
  stop_ = stop_channel;
  core::spawn(executor_, watch_task(shared_, std::move(*watcher), std::move(stop_channel)),
              "configuration directory watch");
}

void DirectoryWatch::stop() {
  if (!stop_) return;
  bool value = true;
  // The channel is this watch's own and takes this one value, so the send never waits.
  (void)stop_->try_send(value);
  stop_.reset();
}

asio::awaitable<void> DirectoryWatch::watch_task(std::shared_ptr<Shared> shared,
                                                 core::FileWatch watcher, core::Chan<bool> stop) {
  auto events = watcher.events();
  auto errors = watcher.errors();
  for (;;) {
    // A new timer on every round: each event puts off the dispatch by a whole quiet period. With
    // nothing recorded there is no timer at all, so that an idle agent sleeps until something
    // happens. The record is shared: a watch dispatches what the one it replaced recorded too.
    // A pending stop wins over whatever else is ready at the same time.
    std::optional<core::Timing::Duration> quiet_period;
    if (shared->recorded.any()) quiet_period = shared->quiet_period;
    auto next = co_await core::select(stop.on_recv(), events.on_recv(), errors.on_recv(),
                                      shared->recorded_by_ending_watch.on_recv(),
                                      core::after_or_never(quiet_period));
    switch (next.index()) {
      case 0:
        log::info("Stopping directory watch");
        // An event may have been on its way to this watch when it was replaced: the watch that
        // replaced it may already be waiting without a timer.
        if (shared->recorded.any()) {
          bool wake = true;
          (void)shared->recorded_by_ending_watch.try_send(wake);
        }
        co_return;
      case 1:
        if (const auto& event = std::get<1>(next)) {
          log::info("Received directory watch event: ", *event);
          if (event->name == shared->path || event->name == shared->path_private) {
            record_event(shared->recorded, *event);
          }
        } else {
          // The watcher has failed; its reason comes on `errors`. Nothing more will arrive, and
          // waiting on a channel nobody sends on keeps this loop from spinning until the stop.
          events = core::Chan<core::WatchEvent>();
        }
        break;
      case 2:
        if (const auto& error = std::get<2>(next)) {
          log::infof("error: %v from directory watcher: %s", *error, shared->directory);
        } else {
          errors = core::Chan<Error>();
        }
        break;
      case 3:
        break;
      default:
        co_await process_events(*shared);
        break;
    }
  }
}

asio::awaitable<void> DirectoryWatch::process_events(Shared& shared) {
  auto dispatching = co_await shared.dispatching.lock();
  // Taken at once: changes recorded while the handlers run belong to the next dispatch.
  const RecordedChanges changes = std::exchange(shared.recorded, RecordedChanges());
  if (changes.write || changes.attribute) {
    log::notice("Modified file");
    co_await dispatch_event(shared, FileEventType::kModified);
  }
  if (changes.create) {
    log::info("Created file");
    co_await dispatch_event(shared, FileEventType::kCreated);
  }
  if (changes.remove) {
    log::info("Deleted file");
    co_await dispatch_event(shared, FileEventType::kDeleted);
  }
  if (changes.rename) {
    log::info("Renamed file");
    co_await dispatch_event(shared, FileEventType::kRenamed);
  }
}

asio::awaitable<void> DirectoryWatch::dispatch_event(Shared& shared, FileEventType type) {
  // A copy, so that each handler (and what it captured) stays put while it runs, even if the
  // list grows meanwhile.
  const auto handlers = shared.handlers;
  for (const auto& handler : handlers) co_await handler(type);
}

}  // namespace vx::cfg
