#pragma once
// When the device position goes into the configuration: the first complete fix (position, time
// and date) at once; later ones only at a tick of the five-minute period, and only after a move
// of at least 0.0001 rad of central angle (about 637 m). Time and date alone never cause a write.
//
// A pure state machine: the updater task feeds it the receiver's readings and the ticks and
// writes the positions it answers.
#include <chrono>
#include <optional>

#include "gps/nmea.hpp"

namespace vx::gps {

// The central angle in radians between two positions on a sphere (the spherical case of
// Vincenty's formula), always non-negative.
double central_angle(const Fix& a, const Fix& b);

// Whether `current` is worth writing after `last`: never without a current position, always
// without a last one, otherwise after a move of at least the threshold.
bool moved_enough(const std::optional<Fix>& current, const std::optional<Fix>& last);

// A position to write, with the UTC instant of its reading.
struct Position {
  Fix fix;
  std::chrono::system_clock::time_point time;
  bool operator==(const Position&) const = default;
};

class PositionUpdater {
 public:
  std::optional<Position> on_reading(const Reading& reading);
  std::optional<Position> on_tick();

 private:
  bool complete() const { return fix_ && time_ && date_; }
  std::optional<Position> apply();

  std::optional<Fix> fix_;
  std::optional<Time> time_;
  std::optional<Date> date_;
  std::optional<Fix> last_applied_;
  bool applied_once_ = false;
};

}  // namespace vx::gps
