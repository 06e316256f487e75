#pragma once
// The GPS receiver on its serial device: switches the NMEA feed on, reads sentences line by line
// and keeps the device position in the configuration (see position_updater.hpp for when).
//
// Two tasks while running: the reader, which (re)opens the device, starts the feed and reads
// lines, and the updater, which takes the readings and the five-minute ticks and writes
// positions. A reading waits until the updater takes it, so a slow configuration write holds up
// reading of the device, never the loop. A device that cannot be opened, or that ends, is tried
// again after the reopen delay.
//
// Start-up makes the service only when the GPS option is on and calls start() once; stop() ends
// both tasks at their next wait. Everything runs on the loop.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/timing.hpp"

namespace vx::gps {

// Records a position (decimal degrees) and its UTC time in the configuration.
using PositionSink = std::function<boost::asio::awaitable<void>(
    double latitude, double longitude, std::chrono::system_clock::time_point time)>;

class GpsService {
 public:
  virtual ~GpsService() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
};

std::unique_ptr<GpsService> make_gps_service(boost::asio::any_io_executor executor,
                                             std::string device_path, const core::Timing& timing,
                                             PositionSink set_position);

}  // namespace vx::gps
