#pragma once
// The NMEA 0183 sentences the receiver sends, read into what the position updater needs:
// positions and times from GGA, times and dates from RMC. Pure: the reader task feeds it one line
// at a time and sends what comes back to the updater, in order.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"

namespace vx::gps {

// Decimal degrees; south and west are negative.
struct Fix {
  double latitude = 0;
  double longitude = 0;
  bool operator==(const Fix&) const = default;
};

// UTC, as the receiver reports it.
struct Time {
  int hour = 0;
  int min = 0;
  int sec = 0;
  bool operator==(const Time&) const = default;
};

struct Date {
  int year = 0;  // four digits: 2000 plus the sentence's two
  int month = 0;
  int day = 0;
  bool operator==(const Date&) const = default;
};

using Reading = std::variant<Fix, Time, Date>;

// The readings of one line (without its line feed), in the order they are to be sent: a GGA
// position, then its time; an RMC time, then its date. Lines that are not sentences, other
// talkers than GP, other sentence types, GGA without a usable fix and RMC with status V give
// nothing. The checksum is not verified. A malformed GGA or RMC fails with the text to log,
// "unable to parse GGA sentence: unable to parse fix quality: ...".
Expected<std::vector<Reading>> parse_sentence(std::string_view line);

}  // namespace vx::gps
