#include "gps/nmea.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/gofmt.hpp"

namespace vx::gps {
namespace {

// Readings as one line of text, so that a table case shows what it expects in words.
std::string describe(const Expected<std::vector<Reading>>& readings) {
  if (!readings) return "error: " + readings.error().message();
  std::string out;
  for (const auto& reading : *readings) {
    if (!out.empty()) out += "; ";
    if (const auto* fix = std::get_if<Fix>(&reading)) {
      out += core::gofmt("fix %.6f %.6f", fix->latitude, fix->longitude);
    } else if (const auto* time = std::get_if<Time>(&reading)) {
      out += core::gofmt("time %02d:%02d:%02d", time->hour, time->min, time->sec);
    } else {
      const auto& date = std::get<Date>(reading);
      out += core::gofmt("date %d-%02d-%02d", date.year, date.month, date.day);
    }
  }
  return out;
}

TEST(NmeaTest, SentencesGiveTheirReadingsInOrder) {
  struct Case {
    std::string line;
    std::string readings;
  };
  const std::vector<Case> cases = {
      {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47",
       "fix 48.117300 11.516667; time 12:35:19"},
      {"$GPGGA,123519,4807.038,S,01131.000,W,1,08,0.9,545.4,M,46.9,M,,*47",
       "fix -48.117300 -11.516667; time 12:35:19"},
      // Differential fix; a fraction of a second is ignored.
      {"$GPGGA,000102.50,0000.600,N,00000.600,E,2,08,15.0,1,M,1,M,,",
       "fix 0.010000 0.010000; "
       "time 00:01:02"},
      // No fix, or too imprecise: nothing, and no error.
      {"$GPGGA,123519,4807.038,N,01131.000,E,0,08,0.9,545.4,M,46.9,M,,*47", ""},
      {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,20.0,545.4,M,46.9,M,,*47", ""},
      // A wrong checksum is still used; only the last '*' starts it.
      {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*00",
       "fix 48.117300 11.516667; time 12:35:19"},
      {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A",
       "time 12:35:19; date 2094-03-23"},
      {"$GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", ""},
      // Other talkers, other types, and lines that are no sentence at all.
      {"$GNGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47", ""},
      {"$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74", ""},
      {"GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", ""},
      {"", ""},
      {"$", ""},
      {"$GP", ""},
      // Malformed sentences name the sentence type and the field.
      {"$GPRMC,123519,X,4807.038", "error: unable to parse RMC sentence: unknown status: X"},
      {"$GPRMC,123519",
       "error: unable to parse RMC sentence: unable to parse status: out of "
       "bounds"},
      {"$GPRMC,1235,A,,,,,,,230394",
       "error: unable to parse RMC sentence: unable to parse "
       "time: no parse"},
      {"$GPRMC,123519,A,,,,,,,2303",
       "error: unable to parse RMC sentence: unable to parse "
       "date: no parse"},
      {"$GPRMC,123519,A",
       "error: unable to parse RMC sentence: unable to parse date: out of "
       "bounds"},
      {"$GPGGA,123519,4807.038,N,01131.000,E",
       "error: unable to parse GGA sentence: unable to "
       "parse fix quality: out of bounds"},
      {"$GPGGA,123519,4807.038,N,01131.000,E,x,08,0.9",
       R"(error: unable to parse GGA sentence: unable to parse fix quality: strconv.ParseInt: )"
       R"(parsing "x": invalid syntax)"},
      {"$GPGGA,123519,4807.038,N,01131.000,E,1,08",
       "error: unable to parse GGA sentence: unable to parse HDOP: out of bounds"},
      {"$GPGGA,123519,4807.038,Q,01131.000,E,1,08,0.9",
       "error: unable to parse GGA sentence: unable to parse north/south: Q"},
      {"$GPGGA,123519,4,N,01131.000,E,1,08,0.9",
       "error: unable to parse GGA sentence: unable to parse latitude: no parse"},
      {"$GPGGA,123519,4807.038,N,01131.000,X,1,08,0.9",
       "error: unable to parse GGA sentence: unable to parse east/west: X"},
      {"$GPGGA,123519,4807.038,N,0113x.000,E,1,08,0.9",
       R"(error: unable to parse GGA sentence: unable to parse longitude: strconv.ParseFloat: )"
       R"(parsing "3x.000": invalid syntax)"},
      {"$GPGGA,12,4807.038,N,01131.000,E,1,08,0.9",
       "error: unable to parse GGA sentence: unable to parse time: no parse"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(describe(parse_sentence(c.line)), c.readings);
  }
}

}  // namespace
}  // namespace vx::gps
