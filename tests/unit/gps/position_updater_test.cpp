#include "gps/position_updater.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx::gps {
namespace {

constexpr double kEarthRadiusMetres = 6371000;
// One metre of latitude in degrees on that sphere.
constexpr double kDegreesPerMetre = 180 / (3.141592653589793 * kEarthRadiusMetres);

const Fix kHome{48.1173, 11.516666};

Fix north_of(const Fix& fix, double metres) {
  return Fix{fix.latitude + metres * kDegreesPerMetre, fix.longitude};
}

TEST(CentralAngleTest, MovesAgainstTheThreshold) {
  struct Case {
    std::string name;
    std::optional<Fix> current;
    std::optional<Fix> last;
    bool moved;
  };
  const std::vector<Case> cases = {
      {"no current position", std::nullopt, kHome, false},
      {"nothing applied yet", kHome, std::nullopt, true},
      {"no current and nothing applied", std::nullopt, std::nullopt, false},
      {"standing still", kHome, kHome, false},
      {"100 m", north_of(kHome, 100), kHome, false},
      {"630 m", north_of(kHome, 630), kHome, false},
      {"640 m", north_of(kHome, 640), kHome, true},
      {"1 km", north_of(kHome, 1000), kHome, true},
      {"1 km south", kHome, north_of(kHome, 1000), true},
      {"900 m across the date line", Fix{0, 179.996}, Fix{0, -179.996}, true},
      {"200 m across the date line", Fix{0, 179.999}, Fix{0, -179.999}, false},
      {"the antipode", Fix{10, 20}, Fix{-10, -160}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(moved_enough(c.current, c.last), c.moved);
  }
  EXPECT_NEAR(central_angle(kHome, north_of(kHome, 1000)) * kEarthRadiusMetres, 1000, 0.01);
  EXPECT_NEAR(central_angle(Fix{0, 0}, Fix{0, 180}), 3.141592653589793, 1e-12);
}

std::chrono::system_clock::time_point at(int y, int mo, int d, int h, int mi, int s) {
  using namespace std::chrono;
  return sys_days(year(y) / month(static_cast<unsigned>(mo)) / day(static_cast<unsigned>(d))) +
         hours(h) + minutes(mi) + seconds(s);
}

TEST(PositionUpdaterTest, FirstCompleteFixAtOnceThenOnlyMovesAtTicks) {
  PositionUpdater updater;
  // Positions without a date are never written, not even at a tick.
  EXPECT_EQ(updater.on_reading(kHome), std::nullopt);
  EXPECT_EQ(updater.on_reading(Time{12, 35, 19}), std::nullopt);
  EXPECT_EQ(updater.on_tick(), std::nullopt);
  EXPECT_EQ(updater.on_reading(Date{2094, 3, 23}), std::nullopt);
  // The first position after time and date is written with the time read before it.
  EXPECT_EQ(updater.on_reading(kHome), (Position{kHome, at(2094, 3, 23, 12, 35, 19)}));
  EXPECT_EQ(updater.on_reading(Time{12, 40, 0}), std::nullopt);
  // Later positions wait for a tick, and a move.
  const Fix near = north_of(kHome, 100);
  EXPECT_EQ(updater.on_reading(near), std::nullopt);
  EXPECT_EQ(updater.on_tick(), std::nullopt);
  const Fix far = north_of(kHome, 1000);
  EXPECT_EQ(updater.on_reading(far), std::nullopt);
  EXPECT_EQ(updater.on_reading(Time{12, 45, 0}), std::nullopt);
  EXPECT_EQ(updater.on_tick(), (Position{far, at(2094, 3, 23, 12, 45, 0)}));
  // The move is measured from what was last written.
  EXPECT_EQ(updater.on_tick(), std::nullopt);
  EXPECT_EQ(updater.on_reading(north_of(far, 500)), std::nullopt);
  EXPECT_EQ(updater.on_tick(), std::nullopt);
}

TEST(PositionUpdaterTest, ATickWritesAPositionThatWasCompletedByADate) {
  PositionUpdater updater;
  EXPECT_EQ(updater.on_reading(kHome), std::nullopt);
  EXPECT_EQ(updater.on_reading(Time{1, 2, 3}), std::nullopt);
  EXPECT_EQ(updater.on_reading(Date{2024, 3, 5}), std::nullopt);
  EXPECT_EQ(updater.on_tick(), (Position{kHome, at(2024, 3, 5, 1, 2, 3)}));
  EXPECT_EQ(updater.on_tick(), std::nullopt);
}

}  // namespace
}  // namespace vx::gps
