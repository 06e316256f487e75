// The logger never waits for a reader: a syslog socket or standard output that nobody reads
// loses lines instead of stopping the agent, and a stream never carries two lines run together.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include "fake_syslog.hpp"
#include "log/log.hpp"
#include "log/stdout_writer.hpp"

namespace vx::log {
namespace {

using ::testing::EndsWith;
using testing::FakeSyslog;

// Runs `writes` on a thread of its own. A writer that waits for its reader would hang the test:
// after the deadline `release` reads on the reader's side until the writes end, and the test fails.
void expect_no_wait(const std::function<void()>& writes, const std::function<void()>& release) {
  auto done = std::async(std::launch::async, writes);
  if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return;
  ADD_FAILURE() << "a write waited for its reader";
  while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) release();
}

// Checks that `lines` are whole: each is `head`, whose group numbers the lines in increasing
// order from 0, then nothing but filler 'x's up to its line feed. Lines may be lost while the
// reader is full, never cut or run together. Returns how many there are.
std::size_t expect_numbered(const std::vector<std::string>& lines, const std::regex& head) {
  unsigned long next = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string start = lines[i].substr(0, 200);  // std::regex recurses per character
    std::smatch m;
    const std::string_view rest = std::string_view(lines[i]).substr(
        std::regex_search(start, m, head, std::regex_constants::match_continuous)
            ? static_cast<std::size_t>(m.length(0))
            : lines[i].size());
    if (rest.empty() || rest.find_first_not_of('x') != rest.size() - 1 || rest.back() != '\n') {
      ADD_FAILURE() << "line " << i << " is not whole: " << start;
      return i;
    }
    const unsigned long number = std::stoul(m[1]);
    EXPECT_GE(number, next) << "line " << i;
    if (i == 0) EXPECT_EQ(number, 0U);
    next = number + 1;
  }
  return lines.size();
}

TEST(NonBlockingSyslog, FullDatagramSocketLosesLinesAndTakesThemAgainOnceRead) {
  FakeSyslog syslog;
  init_logger("Vx-Agent ", std::nullopt, false, {syslog.path(), std::chrono::milliseconds(0)});

  // Far more than a unix datagram socket queues.
  constexpr int kLines = 2000;
  expect_no_wait(
      [] {
        for (int i = 0; i < kLines; ++i) infof("line %d", i);
      },
      [&] { syslog.drain(); });

  const auto kept = syslog.drain();
  EXPECT_LT(kept.size(), std::size_t{kLines});
  EXPECT_GT(
      expect_numbered(kept, std::regex(R"(<46>[^\]]*\]: non_blocking_test\.cpp:\d+ line (\d+))")),
      0U);

  info("after");
  EXPECT_THAT(syslog.receive().value_or(""), EndsWith(" after\n"));
}

TEST(NonBlockingSyslog, FullStreamLosesWholeLinesAndKeepsTheFraming) {
  FakeSyslog syslog(FakeSyslog::Kind::stream);
  init_logger("Vx-Agent ", std::nullopt, false, {syslog.path(), std::chrono::milliseconds(0)});

  // Lines longer than a stream socket takes in one piece, so that one is cut when it fills.
  const std::string filler(150'000, 'x');
  constexpr int kLines = 60;
  expect_no_wait(
      [&] {
        for (int i = 0; i < kLines; ++i) infof("line %d %s", i, filler);
      },
      [&] { syslog.drain(); });

  // Read what the stream holds, then let the logger finish the line it cut.
  auto lines = syslog.drain();
  EXPECT_LT(lines.size(), std::size_t{kLines});
  info("after");
  for (auto line = syslog.receive(); line; line = syslog.receive()) {
    if (line->ends_with(" after\n")) {
      EXPECT_TRUE(line->size() < 200 &&
                  std::regex_match(*line, std::regex(R"(<46>[^\]]*\]: )"
                                                     R"(non_blocking_test\.cpp:\d+ after\n)")))
          << "not whole: " << line->substr(0, 200);
      break;
    }
    lines.push_back(std::move(*line));
  }
  EXPECT_GT(
      expect_numbered(lines, std::regex(R"(<46>[^\]]*\]: non_blocking_test\.cpp:\d+ line (\d+) )")),
      0U);
  EXPECT_TRUE(syslog.drain().empty());
}

// A pipe, terminal or socket as standard output, with the end its reader would read.
struct Channel {
  int write_fd = -1;
  int read_fd = -1;
};

Channel open_pipe() {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) return {};
  return {fds[1], fds[0]};
}

Channel open_terminal() {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return {};
  const int terminal = ::open(::ptsname(master), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  termios raw{};
  ::tcgetattr(terminal, &raw);
  ::cfmakeraw(&raw);  // line feeds pass as they are
  ::tcsetattr(terminal, TCSANOW, &raw);
  return {terminal, master};
}

Channel open_socket() {
  std::array<int, 2> fds{};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds.data()) != 0) return {};
  return {fds[0], fds[1]};
}

// Whole lines read from `fd`, waiting up to `wait` for the first bytes; an unfinished line stays in
// `partial`.
std::vector<std::string> read_lines(int fd, std::string& partial,
                                    std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
  std::array<char, 65536> chunk{};
  pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
  for (auto timeout = static_cast<int>(wait.count()); ::poll(&ready, 1, timeout) == 1;
       timeout = 0) {
    const ssize_t size = ::read(fd, chunk.data(), chunk.size());
    if (size <= 0) break;
    partial.append(chunk.data(), static_cast<std::size_t>(size));
  }
  std::vector<std::string> lines;
  for (auto end = partial.find('\n'); end != std::string::npos; end = partial.find('\n')) {
    lines.push_back(partial.substr(0, end + 1));
    partial.erase(0, end + 1);
  }
  return lines;
}

TEST(NonBlockingStdout, UnreadOutputLosesWholeLinesAndLeavesTheSharedDescriptorAlone) {
  struct Case {
    const char* kind;
    Channel (*open)();
  };
  const std::vector<Case> cases = {
      {"pipe", open_pipe}, {"terminal", open_terminal}, {"socket", open_socket}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const Channel channel = c.open();
    ASSERT_GE(channel.write_fd, 0);
    ASSERT_GE(channel.read_fd, 0);
    const int flags = ::fcntl(channel.write_fd, F_GETFL);
    std::string partial;
    {
      StdoutWriter out(channel.write_fd);
      // Longer than a pipe takes at once, so that one is cut when it fills.
      const std::string filler(5000, 'x');
      constexpr int kLines = 400;
      expect_no_wait(
          [&] {
            for (int i = 0; i < kLines; ++i)
              out.write("line " + std::to_string(i) + " " + filler + "\n");
          },
          [&] { read_lines(channel.read_fd, partial); });

      auto lines = read_lines(channel.read_fd, partial);
      EXPECT_LT(lines.size(), std::size_t{kLines});
      // Let the writer finish the line it cut; everything up to "after" is what was kept.
      out.write("after\n");
      while (lines.empty() || !lines.back().ends_with("after\n")) {
        const auto more = read_lines(channel.read_fd, partial, std::chrono::seconds(5));
        ASSERT_FALSE(more.empty()) << "no \"after\" line";
        lines.insert(lines.end(), more.begin(), more.end());
      }
      EXPECT_EQ(lines.back().substr(0, 200), "after\n");
      lines.pop_back();
      EXPECT_GT(expect_numbered(lines, std::regex(R"(line (\d+) )")), 0U);
    }
    EXPECT_EQ(::fcntl(channel.write_fd, F_GETFL), flags) << "the caller's descriptor was changed";
    ::close(channel.write_fd);
    ::close(channel.read_fd);
  }
}

}  // namespace
}  // namespace vx::log
