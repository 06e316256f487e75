#include "tunnel/state_manager.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "testing/async.hpp"
#include "testing/temp_dir.hpp"

namespace vx::tunnel {
namespace {

class StateManagerTest : public testing::AsyncTest {
 protected:
  Expected<State> load() {
    Expected<State> loaded = fail("not run");
    run([&]() -> asio::awaitable<void> { loaded = co_await manager_.load_state(); });
    return loaded;
  }
  Expected<void> save(State state) {
    Expected<void> saved = fail("not run");
    run([&]() -> asio::awaitable<void> { saved = co_await manager_.save_state(std::move(state)); });
    return saved;
  }

  testing::TempDir dir_;
  const std::string path_ = dir_.path("vx-tunnel.json");
  core::BlockingPool pool_{1};
  FileStateManager manager_{path_, pool_};
};

TEST_F(StateManagerTest, AMissingFileIsAnEmptyState) {
  const auto loaded = load();
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(*loaded, State{});
}

TEST_F(StateManagerTest, SavesThroughATemporaryFileAndReadsBack) {
  const State state{std::vector<CascadeConnection>{
      {"t1", std::chrono::system_clock::from_time_t(1'831'536'000), true}}};
  ASSERT_TRUE(save(state));
  EXPECT_FALSE(std::filesystem::exists(path_ + "~"));
  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  EXPECT_EQ(
      info.st_mode & 0777, 0666 & ~[] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mask;
      }());
  const auto loaded = load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, state);
}

TEST_F(StateManagerTest, AFailedSaveLeavesThePreviousFile) {
  ASSERT_TRUE(save(State{std::vector<CascadeConnection>{}}));
  // The temporary file's place is taken by a directory: it cannot be created.
  std::filesystem::create_directory(path_ + "~");
  const auto saved = save(State{});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().message().starts_with("cannot create temporary file: "))
      << saved.error().message();
  EXPECT_EQ(testing::read_text(path_), "{\"CascadeConnections\":[]}\n");
}

TEST_F(StateManagerTest, AnUnreadableFileFailsTheLoad) {
  testing::write_text(path_, "{\"CascadeConnections\":{}}");
  const auto loaded = load();
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().message().starts_with("unable to decode state file: "))
      << loaded.error().message();
}

}  // namespace
}  // namespace vx::tunnel
