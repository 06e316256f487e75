#include "remote/packet_capture.hpp"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/chan.hpp"
#include "core/process.hpp"
#include "log/test_sink.hpp"
#include "remote/capture_command.hpp"
#include "testing/async.hpp"
#include "testing/temp_dir.hpp"

namespace vx::remote {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// UDP datagrams to a closed port on lo, sent until destroyed, so that a capture on lo grows.
class LoopbackTraffic {
 public:
  LoopbackTraffic()
      : sender_([this] {
          const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
          sockaddr_in to{};
          to.sin_family = AF_INET;
          to.sin_port = htons(9);
          to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          const std::string payload(1000, 'x');
          while (!stop_) {
            ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to),
                     sizeof to);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
          ::close(fd);
        }) {}
  LoopbackTraffic(const LoopbackTraffic&) = delete;
  LoopbackTraffic& operator=(const LoopbackTraffic&) = delete;
  ~LoopbackTraffic() {
    stop_ = true;
    sender_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread sender_;
};

class PacketCaptureTest : public testing::AsyncTest {
 protected:
  void SetUp() override {
    logs_ = dir_.path("logs");
    fs::create_directories(logs_);
  }

  std::unique_ptr<PacketCapture> make(std::uint64_t free_space, bool other_capture = false) {
    CaptureSettings settings{
        logs_, core::Timing(0.05),
        [free_space](const std::string&) -> Expected<std::uint64_t> { return free_space; },
        [other_capture](const std::string&, const std::string&) -> Expected<bool> {
          return other_capture;
        }};
    return make_packet_capture(io_.get_executor(), pool_, std::move(settings));
  }

  // Runs a capture to its end; returns its reports as "STATUS error".
  asio::awaitable<std::vector<std::string>> capture(PacketCapture& service,
                                                    std::vector<std::string> list) {
    std::vector<std::string> reports;
    const StatusReport collect = [&reports](CaptureStatus status) -> asio::awaitable<void> {
      reports.push_back(status.status + " " + status.error);
      co_return;
    };
    co_await service.run(std::move(list), collect);
    co_return reports;
  }

  std::vector<std::string> log_files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(logs_))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempDir dir_;
  std::string logs_;
  core::BlockingPool pool_{1};
};

TEST_F(PacketCaptureTest, SizeLimitStopsTheOwnCaptureOnlyAndAnEarlierCaptureIsRemoved) {
  testing::write_text(logs_ + "/capture_log_2000-01-01_00-00-00.pcap", "old");
  testing::write_text(logs_ + "/messages", "log");
  // A program of the same name that is not the agent's capture.
  const std::string decoy = dir_.path("tcpdump");
  fs::copy_file("/bin/sleep", decoy);
  log::TestSink logged;
  auto service = make(kMinCaptureFreeSpace);
  run([&]() -> asio::awaitable<void> {
    auto other = core::start(co_await asio::this_coro::executor, decoy, {"600"});
    EXPECT_TRUE(other);
    const LoopbackTraffic traffic;
    // Only the size limit (5 percent of 1 MiB) can end a capture this long within the test.
    const auto reports = co_await capture(*service, {"tcpdump", "lo", "100000", "udp"});
    EXPECT_THAT(reports, ElementsAre("IN_PROGRESS ", "COMPLETED "));
    EXPECT_EQ(::kill(other->pid(), 0), 0);
  }());
  const auto name = service->latest_capture_file();
  EXPECT_THAT(log_files(), ElementsAre(name, "messages"));
  EXPECT_GE(fs::file_size(logs_ + "/" + name), kMinCaptureFreeSpace * 5 / 100);
  EXPECT_THAT(logged.lines(),
              Contains(log::LogLine{log::Severity::debug,
                                    "Start: Packet Capture command reach to the MaxFilesize."}));
}

TEST_F(PacketCaptureTest, ASecondCaptureWhileOneRunsIsRefused) {
  auto service = make(kGiB);
  std::vector<std::string> first;
  std::vector<std::string> second;
  auto capture_into = [&](std::vector<std::string>& reports) -> asio::awaitable<void> {
    reports = co_await capture(*service, {"tcpdump", "lo", "20"});
  };
  spawn(capture_into(first));
  spawn(capture_into(second));
  run([]() -> asio::awaitable<void> { co_return; }());
  EXPECT_THAT(first, ElementsAre("IN_PROGRESS ", "COMPLETED "));
  EXPECT_THAT(second, ElementsAre("FAILED remote command is already running"));
  // Once it has ended, the next one may start.
  run([&]() -> asio::awaitable<void> {
    EXPECT_THAT(co_await capture(*service, {"tcpdump", "lo", "1"}),
                ElementsAre("IN_PROGRESS ", "COMPLETED "));
  }());
}

TEST_F(PacketCaptureTest, CapturesThatCannotRunFailWithTheReason) {
  struct Case {
    std::vector<std::string> list;
    std::uint64_t free_space;
    bool other_capture;
    std::vector<std::string> reports;
  };
  const std::vector<Case> cases = {
      {{"tcpdump", "lo"}, kGiB, false, {"FAILED failed to parse remote command"}},
      {{"tcpdump", "lo", "5"}, std::uint64_t{900} * 1024, false, {"FAILED not enough memory"}},
      {{"tcpdump", "lo", "5"}, kGiB, true, {"FAILED remote command is already running"}},
      {{"tcpdump", "lo", "5", "-Z", "root"},
       kGiB,
       false,
       {"FAILED capture argument \"-Z\" is not allowed: it would run a program, use a file other "
        "than the capture file, change user or rotate files"}},
      // The program starts, then fails on its own.
      {{"tcpdump", "no-such-interface0", "100000"},
       kGiB,
       false,
       {"IN_PROGRESS ", "FAILED exit status 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list[1] + " " + c.reports.back());
    auto service = make(c.free_space, c.other_capture);
    run([&]() -> asio::awaitable<void> {
      EXPECT_EQ(co_await capture(*service, c.list), c.reports);
    }());
  }
  EXPECT_EQ(log_files(), std::vector<std::string>{});
}

TEST_F(PacketCaptureTest, OnlyCapturesIntoTheLogDirectoryCountAsRunning) {
  EXPECT_EQ(capture_running_into("tcpdump", logs_), false);
  run([&]() -> asio::awaitable<void> {
    auto other = core::start(co_await asio::this_coro::executor, "tcpdump",
                             {"-i", "lo", "-w", logs_ + "/capture_log_1.pcap"});
    EXPECT_TRUE(other);
    // Until the program has replaced the test's image, its command line is the test's.
    const auto deadline = std::chrono::steady_clock::now() + testing::kEventWait;
    while (capture_running_into("tcpdump", logs_) != true &&
           std::chrono::steady_clock::now() < deadline) {
      co_await core::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(capture_running_into("tcpdump", logs_), true);
    EXPECT_EQ(capture_running_into("tcpdump", dir_.path("elsewhere")), false);
    EXPECT_EQ(capture_running_into("tcpdum", logs_), false);
  }());
}

}  // namespace
}  // namespace vx::remote
