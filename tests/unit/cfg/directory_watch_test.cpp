// The change watch, driven through the store access object as its users see it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cfg/config_file.hpp"
#include "core/chan.hpp"
#include "log/log.hpp"
#include "log/test_sink.hpp"
#include "testing/async.hpp"
#include "testing/temp_dir.hpp"

namespace vx::cfg {
namespace {

using boost::asio::awaitable;
using ::testing::HasSubstr;
using vx::testing::TempDir;
using vx::testing::write_text;

std::string name_of(FileEventType type) {
  switch (type) {
    case FileEventType::kModified:
      return "Modified";
    case FileEventType::kCreated:
      return "Created";
    case FileEventType::kDeleted:
      return "Deleted";
    case FileEventType::kRenamed:
      return "Renamed";
  }
  return "?";
}

class DirectoryWatchTest : public vx::testing::AsyncTest {
 public:
  // Public: the test bodies hand the fixture to coroutines.
  void SetUp() override {
    log::init_logger("test", log::StdoutOptions{}, false);
    ASSERT_FALSE(dir_.path().empty());
    write_text(db(), "a/b=c\n");
    write_text(private_file(), "web/pass=x\n");
    ASSERT_NO_FATAL_FAILURE(open_store());
  }

  // The store with `timing_`; a test that needs another quiet period changes it and opens the
  // store again before it adds handlers.
  void open_store() {
    auto opened =
        new_config_file(io_.get_executor(), core::Paths(dir_.path()), timing_, tools_, db());
    ASSERT_TRUE(opened) << opened.error().message();
    store_ = std::move(*opened);
  }

  std::string db() const { return dir_.path("gateway.cfg"); }
  std::string private_file() const { return dir_.path("private.cfg"); }

  // A handler that notes each event on `seen_`, optionally after a pause, so that a test can
  // tell whether the next handler waited for it.
  void add_handler(std::string label, core::Timing::Duration pause = {}) {
    store_->add_event_handler([seen = seen_, label, pause](FileEventType type) {
      return note(seen, label, pause, type);
    });
  }

  static awaitable<void> note(core::Chan<std::string> seen, std::string label,
                              core::Timing::Duration pause, FileEventType type) {
    if (pause > core::Timing::Duration::zero()) co_await core::sleep_for(pause);
    std::string text = label.empty() ? name_of(type) : label + " " + name_of(type);
    seen.try_send(text);
  }

  // The next noted event, or "none" when nothing comes for far longer than a dispatch takes.
  static awaitable<std::string> next_noted(core::Chan<std::string> seen) {
    auto next = co_await core::select(seen.on_recv(), core::after(vx::testing::kEventWait));
    if (next.index() == 1 || !std::get<0>(next)) co_return "none";
    co_return *std::get<0>(next);
  }

  // A marker change of a kind no test causes otherwise: once it is noted, every dispatch of
  // what happened before it has been noted too.
  void remove_private_file() const { std::filesystem::remove(private_file()); }

  core::Timing timing_{0.2};
  TempDir dir_;
  core::Chan<std::string> seen_{64};
  core::ToolRunner tools_;
  std::unique_ptr<ConfigFile> store_;
};

TEST_F(DirectoryWatchTest, BurstOfChangesIsDispatchedOnceAfterItsLastEvent) {
  // The writes come a fifth of a quiet period apart, so a pause of this thread for the rest of a
  // period would end the burst early: the period is long enough that a busy machine does not
  // pause a thread for that long.
  timing_ = core::Timing(1.0);
  ASSERT_NO_FATAL_FAILURE(open_store());
  add_handler("");
  run([](DirectoryWatchTest& t) -> awaitable<void> {
    t.store_->start_watch();
    // Spread over two quiet periods: each event puts the dispatch off again.
    const auto gap = t.timing_.config_watch_quiet_period() / 5;
    for (int i = 0; i < 10; ++i) {
      write_text(t.db(), "a/b=" + std::to_string(i) + "\n");
      co_await core::sleep_for(gap);
    }
    const auto burst = co_await next_noted(t.seen_);
    t.remove_private_file();
    const auto marker = co_await next_noted(t.seen_);
    EXPECT_EQ(burst, "Modified");
    EXPECT_EQ(marker, "Deleted");
    t.store_->stop_watch();
  }(*this));
}

// Runs what is ready on the loop, until nothing is; returns how many handlers ran.
std::size_t run_ready(boost::asio::io_context& io) {
  std::size_t ran = 0;
  while (const std::size_t now = io.poll()) ran += now;
  io.restart();
  return ran;
}

TEST_F(DirectoryWatchTest, WatchWithNothingToDispatchLeavesTheLoopAsleep) {
  add_handler("");
  store_->start_watch();
  // A timer armed by the watch expires within a quiet period and makes handlers ready; the only
  // other source of work, the watched directory, is this test's own and sees no change meanwhile.
  const auto expired_timer_or_nothing = [this] {
    run_ready(io_);
    std::this_thread::sleep_for(2 * timing_.config_watch_quiet_period());
    return run_ready(io_);
  };
  EXPECT_EQ(expired_timer_or_nothing(), 0U) << "idle from the start";

  write_text(db(), "a/b=changed\n");
  std::optional<std::string> noted;
  while (!noted) {
    ASSERT_NE(io_.run_one_for(vx::testing::kEventWait), 0U) << "the change was not dispatched";
    (void)seen_.try_recv(noted);
  }
  EXPECT_EQ(*noted, "Modified");
  EXPECT_EQ(expired_timer_or_nothing(), 0U) << "idle after a dispatch";

  // Another file's change has nothing to dispatch either.
  write_text(dir_.path("other.cfg"), "x\n");
  EXPECT_EQ(expired_timer_or_nothing(), 0U) << "idle after another file's change";
  store_->stop_watch();
  run_ready(io_);
}

TEST_F(DirectoryWatchTest, ChangeOfAnotherFileIsLoggedButNotDispatched) {
  add_handler("");
  log::TestSink sink;
  run([](DirectoryWatchTest& t) -> awaitable<void> {
    t.store_->start_watch();
    write_text(t.dir_.path("other.cfg"), "x\n");
    // The database's name as part of a longer one does not count either.
    write_text(t.db() + ".bak", "x\n");
    t.remove_private_file();
    const auto first = co_await next_noted(t.seen_);
    EXPECT_EQ(first, "Deleted");
    t.store_->stop_watch();
  }(*this));
  const std::string logged = sink.text();
  EXPECT_THAT(logged, HasSubstr("Received directory watch event: \"" + dir_.path("other.cfg") +
                                "\": CREATE"));
  EXPECT_THAT(logged, HasSubstr("Stopping directory watch"));
}

TEST_F(DirectoryWatchTest, NewDatabaseFileDispatchesModifiedThenCreatedToHandlersInTurn) {
  // The first handler pauses: the second must still come after it.
  add_handler("first", timing_.config_watch_quiet_period() / 4);
  add_handler("second");
  std::filesystem::remove(db());
  run([](DirectoryWatchTest& t) -> awaitable<void> {
    t.store_->start_watch();
    write_text(t.db(), "a/b=c\n");
    const std::vector<std::string> expected = {"first Modified", "second Modified", "first Created",
                                               "second Created"};
    std::vector<std::string> noted;
    while (noted.size() < expected.size()) noted.push_back(co_await next_noted(t.seen_));
    EXPECT_EQ(noted, expected);
    t.remove_private_file();
    const auto marker = co_await next_noted(t.seen_);
    EXPECT_EQ(marker, "first Deleted");
    t.store_->stop_watch();
  }(*this));
}

TEST_F(DirectoryWatchTest, WriteBetweenStopAndStartIsNotReportedAndOneWatchRunsAtATime) {
  add_handler("");
  run([](DirectoryWatchTest& t) -> awaitable<void> {
    // A stop without a watch is not kept for the next one.
    t.store_->stop_watch();
    t.store_->start_watch();
    // Replaces the running watch rather than adding a second one.
    t.store_->start_watch();
    // A writer hiding its own change, as the configuration service does.
    t.store_->stop_watch();
    write_text(t.db(), "a/b=mine\n");
    t.store_->start_watch();

    t.remove_private_file();
    const auto first = co_await next_noted(t.seen_);
    ::chmod(t.db().c_str(), 0600);
    const auto second = co_await next_noted(t.seen_);
    EXPECT_EQ(first, "Deleted");
    EXPECT_EQ(second, "Modified");
    t.store_->stop_watch();
  }(*this));
}

TEST_F(DirectoryWatchTest, DirectoryThatCannotBeWatchedIsLoggedAndLeavesNoWatch) {
  add_handler("");
  std::filesystem::remove_all(dir_.path());
  log::TestSink sink;
  // Would run until the deadline if a watch task had been left behind.
  run([](DirectoryWatchTest& t) -> awaitable<void> {
    t.store_->start_watch();
    t.store_->stop_watch();
    co_return;
  }(*this));
  const std::string logged = sink.text();
  EXPECT_THAT(logged, HasSubstr("Watching directory: " + dir_.path()));
  EXPECT_THAT(logged, HasSubstr("cannot watch " + dir_.path()));
}

}  // namespace
}  // namespace vx::cfg
