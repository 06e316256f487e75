#include "gps/nmea.hpp"

#include <array>
#include <cstdint>

#include "core/go_number.hpp"
#include "core/gofmt.hpp"

namespace vx::gps {

namespace {

// A fix quality of 1 (GPS) or 2 (differential GPS) is a usable position.
constexpr std::int64_t kGpsFix = 1;
constexpr std::int64_t kDifferentialFix = 2;
// Above this horizontal dilution a position is too imprecise to keep.
constexpr double kMaxHdop = 15.0;

using Fields = std::vector<std::string_view>;
using Readings = std::vector<Reading>;

Fields split_fields(std::string_view text) {
  Fields fields;
  for (;;) {
    const auto comma = text.find(',');
    fields.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return fields;
    text.remove_prefix(comma + 1);
  }
}

Expected<std::string_view> field(const Fields& fields, std::size_t index) {
  if (index >= fields.size()) return fail("out of bounds");
  return fields[index];
}

Expected<std::int64_t> int_field(const Fields& fields, std::size_t index) {
  auto text = field(fields, index);
  if (!text) return tl::unexpected(text.error());
  return core::parse_int(*text, 32);
}

Expected<double> float_field(const Fields& fields, std::size_t index) {
  auto text = field(fields, index);
  if (!text) return tl::unexpected(text.error());
  return core::parse_float(*text);
}

// dd(d)mm.mmmm: `degree_digits` digits of degrees, then minutes.
Expected<double> coordinate_field(const Fields& fields, std::size_t index,
                                  std::size_t degree_digits, bool negative) {
  auto text = field(fields, index);
  if (!text) return tl::unexpected(text.error());
  if (text->size() < degree_digits) return fail("no parse");
  auto degrees = core::parse_float(text->substr(0, degree_digits));
  if (!degrees) return tl::unexpected(degrees.error());
  auto minutes = core::parse_float(text->substr(degree_digits));
  if (!minutes) return tl::unexpected(minutes.error());
  const double value = *degrees + *minutes / 60;
  return negative ? -value : value;
}

// Three two-digit numbers at the start of a field; anything after them is ignored.
Expected<std::array<int, 3>> two_digit_triple(const Fields& fields, std::size_t index) {
  auto text = field(fields, index);
  if (!text) return tl::unexpected(text.error());
  if (text->size() < 6) return fail("no parse");
  std::array<int, 3> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto part = core::parse_int(text->substr(2 * i, 2));
    if (!part) return tl::unexpected(part.error());
    parts[i] = static_cast<int>(*part);
  }
  return parts;
}

Expected<Time> time_field(const Fields& fields, std::size_t index) {
  auto parts = two_digit_triple(fields, index);
  if (!parts) return tl::unexpected(parts.error());
  return Time{(*parts)[0], (*parts)[1], (*parts)[2]};
}

Expected<Date> date_field(const Fields& fields, std::size_t index) {
  auto parts = two_digit_triple(fields, index);
  if (!parts) return tl::unexpected(parts.error());
  return Date{2000 + (*parts)[2], (*parts)[1], (*parts)[0]};
}

// A hemisphere letter: `positive` or `negative`; true for the negative one.
Expected<bool> hemisphere(const Fields& fields, std::size_t index, char positive, char negative,
                          std::string_view what, std::string_view which) {
  auto text = field(fields, index);
  if (!text) return fail(core::gofmt("unable to parse %s hemisphere: %v", what, text.error()));
  if (*text == std::string_view(&positive, 1)) return false;
  if (*text == std::string_view(&negative, 1)) return true;
  return fail(core::gofmt("unable to parse %s: %s", which, *text));
}

Expected<Readings> parse_gga(const Fields& fields) {
  auto quality = int_field(fields, 6);
  if (!quality) return fail(core::gofmt("unable to parse fix quality: %v", quality.error()));
  if (*quality != kGpsFix && *quality != kDifferentialFix) return Readings{};
  auto hdop = float_field(fields, 8);
  if (!hdop) return fail(core::gofmt("unable to parse HDOP: %v", hdop.error()));
  if (*hdop > kMaxHdop) return Readings{};
  auto south = hemisphere(fields, 3, 'N', 'S', "latitude", "north/south");
  if (!south) return tl::unexpected(south.error());
  auto latitude = coordinate_field(fields, 2, 2, *south);
  if (!latitude) return fail(core::gofmt("unable to parse latitude: %s", latitude.error()));
  auto west = hemisphere(fields, 5, 'E', 'W', "longitude", "east/west");
  if (!west) return tl::unexpected(west.error());
  auto longitude = coordinate_field(fields, 4, 3, *west);
  if (!longitude) return fail(core::gofmt("unable to parse longitude: %s", longitude.error()));
  auto time = time_field(fields, 1);
  if (!time) return fail(core::gofmt("unable to parse time: %v", time.error()));
  return Readings{Fix{*latitude, *longitude}, *time};
}

Expected<Readings> parse_rmc(const Fields& fields) {
  auto status = field(fields, 2);
  if (!status) return fail(core::gofmt("unable to parse status: %v", status.error()));
  if (*status == "V") return Readings{};
  if (*status != "A") return fail(core::gofmt("unknown status: %s", *status));
  auto time = time_field(fields, 1);
  if (!time) return fail(core::gofmt("unable to parse time: %v", time.error()));
  auto date = date_field(fields, 9);
  if (!date) return fail(core::gofmt("unable to parse date: %v", date.error()));
  return Readings{*time, *date};
}

}  // namespace

Expected<std::vector<Reading>> parse_sentence(std::string_view line) {
  if (!line.starts_with('$')) return Readings{};
  line.remove_prefix(1);
  if (const auto star = line.rfind('*'); star != std::string_view::npos) {
    line = line.substr(0, star);
  }
  if (!line.starts_with("GP")) return Readings{};
  line.remove_prefix(2);
  const Fields fields = split_fields(line);
  const std::string_view type = fields.front();
  Expected<Readings> readings = Readings{};
  if (type == "GGA") readings = parse_gga(fields);
  if (type == "RMC") readings = parse_rmc(fields);
  if (!readings) {
    return fail(core::gofmt("unable to parse %s sentence: %v", type, readings.error()));
  }
  return readings;
}

}  // namespace vx::gps
