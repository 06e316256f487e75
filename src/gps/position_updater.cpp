#include "gps/position_updater.hpp"

#include <cmath>
#include <numbers>

namespace vx::gps {

namespace {

// About 637 m on a sphere of radius 6371 km.
constexpr double kMinMoveRadians = 0.0001;

double radians(double degrees) {
  return degrees * std::numbers::pi / 180;
}

std::chrono::system_clock::time_point utc_instant(const Date& date, const Time& time) {
  using namespace std::chrono;
  const year_month_day day{year(date.year), month(static_cast<unsigned>(date.month)),
                           std::chrono::day(static_cast<unsigned>(date.day))};
  return sys_days(day) + hours(time.hour) + minutes(time.min) + seconds(time.sec);
}

}  // namespace

double central_angle(const Fix& a, const Fix& b) {
  const double phi1 = radians(a.latitude);
  const double phi2 = radians(b.latitude);
  const double delta_lambda = radians(a.longitude) - radians(b.longitude);
  const double x = std::cos(phi2) * std::sin(delta_lambda);
  const double y =
      std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(delta_lambda);
  const double denominator =
      std::sin(phi1) * std::sin(phi2) + std::cos(phi1) * std::cos(phi2) * std::cos(delta_lambda);
  return std::abs(std::atan2(std::sqrt(x * x + y * y), denominator));
}

bool moved_enough(const std::optional<Fix>& current, const std::optional<Fix>& last) {
  if (!current) return false;
  if (!last) return true;
  return central_angle(*current, *last) >= kMinMoveRadians;
}

std::optional<Position> PositionUpdater::on_reading(const Reading& reading) {
  if (const auto* fix = std::get_if<Fix>(&reading)) {
    fix_ = *fix;
    if (!applied_once_ && time_ && date_) return apply();
  } else if (const auto* time = std::get_if<Time>(&reading)) {
    time_ = *time;
  } else {
    date_ = std::get<Date>(reading);
  }
  return std::nullopt;
}

std::optional<Position> PositionUpdater::on_tick() {
  if (complete() && moved_enough(fix_, last_applied_)) return apply();
  return std::nullopt;
}

std::optional<Position> PositionUpdater::apply() {
  last_applied_ = fix_;
  applied_once_ = true;
  return Position{*fix_, utc_instant(*date_, *time_)};
}

}  // namespace vx::gps
