#include "term/key_path.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "core/spawn.hpp"
#include "testing/async.hpp"

namespace vx::term {
namespace {

using asio::awaitable;

// A terminal that takes `room` bytes at once and then nothing, or fails every write once broken.
// Everything it took is on `screen`, in order; each write() that ends is told on `wrote`.
class FakeTerminal final : public Terminal {
 public:
  std::size_t room = std::numeric_limits<std::size_t>::max();
  bool broken = false;
  std::string screen;
  core::Chan<std::monostate> wrote{64};

  void close() override {}
  awaitable<Expected<std::string>> read(std::size_t) override { co_return fail("unused"); }
  Expected<void> set_size(std::uint16_t, std::uint16_t) override { return fail("unused"); }
  awaitable<Expected<core::ExitStatus>> wait() override { co_return fail("unused"); }

  awaitable<Expected<void>> write(std::string bytes) override {
    auto taken = write_now(bytes);
    std::monostate told;
    wrote.try_send(told);
    if (!taken) co_return tl::unexpected(taken.error());
    if (*taken != bytes.size()) co_return fail("the test left no room for a queued write");
    co_return Expected<void>();
  }

  Expected<std::size_t> write_now(std::string_view bytes) override {
    if (broken) return fail("Input/output error");
    const auto n = std::min(room, bytes.size());
    screen.append(bytes.substr(0, n));
    room -= n;
    return n;
  }
};

class KeyPathTest : public vx::testing::AsyncTest {
 protected:
  // As the stream client's read pump does: offered while nothing is queued, else queued.
  static awaitable<void> deliver(KeyPath& path, core::Chan<std::string>& input, std::string keys) {
    if (input.size() == 0 && path.type_at_once(keys)) co_return;
    EXPECT_TRUE(co_await input.send(std::move(keys)));
  }

  // Runs the input task; its outcome goes to `ended`.
  void start_input(std::shared_ptr<KeyPath> path, core::Chan<std::string> input,
                   core::Chan<Expected<void>> ended) {
    core::spawn(
        io_.get_executor(),
        [](std::shared_ptr<KeyPath> path, core::Chan<std::string> input,
           core::Chan<Expected<void>> ended) -> awaitable<void> {
          auto typed = co_await path->type_queued(std::move(input));
          co_await ended.send(std::move(typed));
        }(std::move(path), std::move(input), std::move(ended)),
        "input task");
  }
};

TEST_F(KeyPathTest, KeysNeverOvertakeKeysStillOnTheirWay) {
  run([this]() -> awaitable<void> {
    auto terminal = std::make_shared<FakeTerminal>();
    auto path = std::make_shared<KeyPath>(terminal);
    core::Chan<std::string> input(8);
    core::Chan<Expected<void>> ended(1);

    // Before the input task has looked at its queue, keys may wait there: nothing goes ahead.
    co_await deliver(*path, input, "early ");
    EXPECT_EQ(terminal->screen, "");
    start_input(path, input, ended);
    co_await terminal->wrote.recv();
    co_await vx::testing::settle();
    // Drained: keys go straight in.
    co_await deliver(*path, input, "ab");
    EXPECT_EQ(terminal->screen, "early ab");

    // The terminal takes part; the rest is handed to the input task, which has not written it
    // yet when more keys come, for which there is room again.
    terminal->room = 1;
    co_await deliver(*path, input, "cd");
    terminal->room = 100;
    co_await deliver(*path, input, "ef");
    EXPECT_EQ(terminal->screen, "early abc");
    co_await terminal->wrote.recv();
    co_await terminal->wrote.recv();
    EXPECT_EQ(terminal->screen, "early abcdef");
    co_await vx::testing::settle();
    co_await deliver(*path, input, "g");
    EXPECT_EQ(terminal->screen, "early abcdefg");

    // A terminal that fails is left to the input task, which ends with the failure.
    terminal->broken = true;
    co_await deliver(*path, input, "h");
    auto typed = co_await ended.recv();
    EXPECT_EQ(typed && !*typed ? typed->error().message() : "", "Input/output error");
  }());
}

TEST_F(KeyPathTest, InputEndsWithItsQueue) {
  run([this]() -> awaitable<void> {
    auto terminal = std::make_shared<FakeTerminal>();
    core::Chan<std::string> input(8);
    core::Chan<Expected<void>> ended(1);
    co_await input.send("left ");
    co_await input.send("over");
    input.close();
    start_input(std::make_shared<KeyPath>(terminal), input, ended);
    auto typed = co_await ended.recv();
    EXPECT_TRUE(typed && *typed);
    EXPECT_EQ(terminal->screen, "left over");
  }());
}

}  // namespace
}  // namespace vx::term
