#include "gps/gps_service.hpp"

#include <fcntl.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cctype>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/chan.hpp"
#include "core/spawn.hpp"
#include "core/ticker.hpp"
#include "gps/nmea.hpp"
#include "gps/position_updater.hpp"
#include "log/log.hpp"

namespace vx::gps {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kStartFeed = "$GPS_START\n";
constexpr std::string_view kStopFeed = "$GPS_STOP\n";
// NMEA sentences are at most 82 characters; a longer line is no sentence.
constexpr std::size_t kMaxLine = 4096;

using Device = std::shared_ptr<asio::posix::stream_descriptor>;

class Service final : public GpsService {
 public:
  Service(asio::any_io_executor executor, std::string device_path, const core::Timing& timing,
          PositionSink set_position)
      : executor_(std::move(executor)),
        device_path_(std::move(device_path)),
        timing_(timing),
        set_position_(std::move(set_position)) {}

  void start() override {
    log::debug("Started GPS service.");
    core::spawn(executor_, reader(), "GPS reader");
    core::spawn(executor_, updater(), "GPS updater");
  }

  void stop() override { stop_.close(); }

 private:
  // The device, or nothing (logged) when it cannot be opened.
  Device open_device() {
    const int fd = ::open(device_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      std::string reason = std::generic_category().message(errno);
      if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
      log::errorf("Unable to open %s: open %s: %s", device_path_, device_path_, reason);
      return nullptr;
    }
    auto device = std::make_shared<asio::posix::stream_descriptor>(executor_);
    boost::system::error_code ec;
    device->assign(fd, ec);
    if (ec) {
      log::errorf("Unable to open %s: %v", device_path_, ec);
      ::close(fd);
      return nullptr;
    }
    return device;
  }

  // True when the service was stopped meanwhile.
  asio::awaitable<bool> pause() {
    auto next = co_await core::select(stop_.on_recv(), core::after(timing_.gps_reopen_delay()));
    co_return next.index() == 0;
  }

  asio::awaitable<void> reader() {
    for (;;) {
      auto device = open_device();
      if (!device) {
        if (co_await pause()) co_return;
        continue;
      }
      boost::system::error_code ec;
      co_await asio::async_write(*device, asio::buffer(kStartFeed),
                                 asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        log::errorf("Can't start GPS feed: %v", ec);
        device->close(ec);
        if (co_await pause()) co_return;
        continue;
      }
      core::Chan<bool> ended;
      core::spawn(executor_, read_lines(device, ended), "GPS lines");
      auto next = co_await core::select(stop_.on_recv(), ended.on_recv());
      if (next.index() == 0) {
        co_await asio::async_write(*device, asio::buffer(kStopFeed),
                                   asio::redirect_error(asio::use_awaitable, ec));
        device->close(ec);
        co_return;
      }
      device->close(ec);
      // A device that ends at once (unplugged, or not a serial device at all) is not reopened
      // in a tight loop.
      if (co_await pause()) co_return;
    }
  }

  asio::awaitable<void> read_lines(Device device, core::Chan<bool> ended) {
    std::string buffer;
    for (;;) {
      boost::system::error_code ec;
      const std::size_t length =
          co_await asio::async_read_until(*device, asio::dynamic_buffer(buffer, kMaxLine), '\n',
                                          asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      std::string line = buffer.substr(0, length);
      buffer.erase(0, length);
      if (line.size() < 2) continue;
      line.pop_back();
      if (!co_await handle_sentence(line)) break;
    }
    ended.close();
  }

  // False once the service is stopped.
  asio::awaitable<bool> handle_sentence(const std::string& line) {
    auto readings = parse_sentence(line);
    if (!readings) {
      log::debug(readings.error().message());
      co_return true;
    }
    for (auto& reading : *readings) {
      auto next = co_await core::select(readings_.on_send(reading), stop_.on_recv());
      if (next.index() == 1) co_return false;
    }
    co_return true;
  }

  asio::awaitable<void> updater() {
    core::Ticker ticker(executor_, timing_.gps_update_period());
    PositionUpdater positions;
    for (;;) {
      auto next =
          co_await core::select(readings_.on_recv(), ticker.ticks().on_recv(), stop_.on_recv());
      std::optional<Position> write;
      if (next.index() == 0) {
        auto& reading = std::get<0>(next);
        if (!reading) co_return;
        write = positions.on_reading(*reading);
      } else if (next.index() == 1) {
        write = positions.on_tick();
      } else {
        co_return;
      }
      if (write) co_await set_position_(write->fix.latitude, write->fix.longitude, write->time);
    }
  }

  asio::any_io_executor executor_;
  std::string device_path_;
  const core::Timing& timing_;
  PositionSink set_position_;
  core::Chan<Reading> readings_;
  // Never sent on; closed to stop.
  core::Chan<bool> stop_;
};

}  // namespace

std::unique_ptr<GpsService> make_gps_service(asio::any_io_executor executor,
                                             std::string device_path, const core::Timing& timing,
                                             PositionSink set_position) {
  return std::make_unique<Service>(std::move(executor), std::move(device_path), timing,
                                   std::move(set_position));
}

}  // namespace vx::gps
