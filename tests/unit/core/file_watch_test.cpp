#include "core/file_watch.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/async.hpp"

namespace vx::core {
namespace {

using asio::awaitable;

class FileWatchTest : public vx::testing::AsyncTest {
 public:
  FileWatchTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "file_watch.XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  ~FileWatchTest() override { std::filesystem::remove_all(dir_); }

 protected:
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

void write_file(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

TEST_F(FileWatchTest, DirectoryWatchReportsEachChangeOfAnEntryInOrder) {
  auto watch = FileWatch::open(io_.get_executor(), dir_ + "/");
  ASSERT_TRUE(watch) << watch.error().message();
  write_file(path("a"), "x");
  ASSERT_EQ(::chmod(path("a").c_str(), 0600), 0);
  ASSERT_EQ(::rename(path("a").c_str(), path("b").c_str()), 0);
  ASSERT_EQ(::unlink(path("b").c_str()), 0);

  std::vector<std::string> seen;
  run([](FileWatch& w, std::vector<std::string>& out) -> awaitable<void> {
    while (out.size() < 6) {
      auto event = co_await w.events().recv();
      if (!event) co_return;
      out.push_back(gofmt("%v", *event));
    }
    w.close();
  }(*watch, seen));

  const std::string a = "\"" + path("a") + "\": ";
  const std::string b = "\"" + path("b") + "\": ";
  EXPECT_EQ(seen, (std::vector<std::string>{a + "CREATE", a + "WRITE", a + "CHMOD", a + "RENAME",
                                            b + "CREATE", b + "REMOVE"}));
}

TEST_F(FileWatchTest, AFinishedWriteIsReportedOnceHoweverManyWriteCallsItMade) {
  write_file(path("settings"), "");
  // The attribute change is a marker: everything the writer caused comes before it.
  auto watch =
      FileWatch::open(io_.get_executor(), path("settings"), kWatchFinishedWrites | IN_ATTRIB);
  ASSERT_TRUE(watch) << watch.error().message();
  {
    const int fd = ::open(path("settings").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "a", 1), 1);
    ASSERT_EQ(::write(fd, "b", 1), 1);
    ::close(fd);
  }
  ASSERT_EQ(::chmod(path("settings").c_str(), 0600), 0);

  std::vector<std::string> seen;
  run([](FileWatch& w, std::vector<std::string>& out) -> awaitable<void> {
    for (;;) {
      auto event = co_await w.events().recv();
      if (!event) co_return;
      out.push_back(gofmt("%v", *event));
      if (event->is_attribute_change()) break;
    }
    w.close();
  }(*watch, seen));

  const std::string name = "\"" + path("settings") + "\": ";
  EXPECT_EQ(seen, (std::vector<std::string>{name + "WRITE", name + "CHMOD"}));
}

TEST_F(FileWatchTest, EndingTheWatchClosesBothChannelsForAWaitingConsumer) {
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "closed");
    auto watch = FileWatch::open(io_.get_executor(), dir_);
    ASSERT_TRUE(watch) << watch.error().message();
    auto events = watch->events();
    auto errors = watch->errors();
    spawn([](FileWatch& w, bool destroy_it) -> awaitable<void> {
      co_await sleep_for(std::chrono::milliseconds(1));
      if (destroy_it) {
        FileWatch gone = std::move(w);
      } else {
        w.close();
      }
    }(*watch, destroy));
    run([](Chan<WatchEvent> e, Chan<Error> errs) -> awaitable<void> {
      EXPECT_FALSE(co_await e.recv());
      EXPECT_FALSE(co_await errs.recv());
    }(events, errors));
  }
}

TEST_F(FileWatchTest, AMissingPathCannotBeWatched) {
  auto watch = FileWatch::open(io_.get_executor(), path("missing"));
  ASSERT_FALSE(watch);
  EXPECT_EQ(watch.error().message(),
            "cannot watch " + path("missing") + ": No such file or directory");
}

}  // namespace
}  // namespace vx::core
