#include "tunnel/state_json.hpp"

#include <strings.h>

#include <boost/json/stream_parser.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <ctime>

#include "core/format.hpp"
#include "core/json_string.hpp"

namespace vx::tunnel {
namespace {

namespace json = boost::json;
using std::chrono::system_clock;

bool same_key(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Reads `count` decimal digits at `at`, moving past them.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  at += count;
  return value;
}

bool expect(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

Expected<CascadeConnection> decode_connection(const json::value& value) {
  if (!value.is_object()) return fail("a cascade connection is not a JSON object");
  CascadeConnection connection;
  for (const auto& [key, item] : value.get_object()) {
    if (same_key(key, "Name")) {
      if (item.is_null()) continue;
      if (!item.is_string()) return fail("Name is not a JSON string");
      connection.name = item.get_string();
    } else if (same_key(key, "Created")) {
      if (item.is_null()) continue;
      if (!item.is_string()) return fail("Created is not a JSON string");
      auto created = parse_rfc3339(item.get_string());
      if (!created) return tl::unexpected(created.error());
      connection.created = *created;
    } else if (same_key(key, "IsPDN")) {
      if (item.is_null()) continue;
      if (!item.is_bool()) return fail("IsPDN is not a JSON boolean");
      connection.is_pdn = item.get_bool();
    }
  }
  return connection;
}

}  // namespace

std::string format_rfc3339(system_clock::time_point t) {
  const auto since_epoch = t.time_since_epoch();
  auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count();
  const auto whole = static_cast<std::time_t>(seconds.count());
  std::tm local{};
  ::localtime_r(&whole, &local);
  std::string out =
      core::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                   local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  if (nanos != 0) {
    std::string fraction = core::format("{:09}", nanos);
    while (fraction.back() == '0') fraction.pop_back();
    out += '.';
    out += fraction;
  }
  const long offset = local.tm_gmtoff;
  if (offset == 0) {
    out += 'Z';
  } else {
    const long magnitude = offset < 0 ? -offset : offset;
    out += core::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 3600,
                        magnitude / 60 % 60);
  }
  return out;
}

Expected<system_clock::time_point> parse_rfc3339(std::string_view text) {
  const auto bad = [text] { return fail(core::format("cannot parse {:?} as RFC 3339", text)); };
  std::size_t at = 0;
  std::tm parts{};
  const auto year = digits(text, at, 4);
  if (!year || !expect(text, at, '-')) return bad();
  const auto month = digits(text, at, 2);
  if (!month || !expect(text, at, '-')) return bad();
  const auto day = digits(text, at, 2);
  if (!day || !expect(text, at, 'T')) return bad();
  const auto hour = digits(text, at, 2);
  if (!hour || !expect(text, at, ':')) return bad();
  const auto minute = digits(text, at, 2);
  if (!minute || !expect(text, at, ':')) return bad();
  const auto second = digits(text, at, 2);
  if (!second) return bad();
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
      *second > 59) {
    return bad();
  }
  std::int64_t nanos = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    int count = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      if (count < 9) nanos = nanos * 10 + (text[at] - '0');
      ++count;
      ++at;
    }
    if (count == 0) return bad();
    for (int i = count; i < 9; ++i) nanos *= 10;
  }
  long offset = 0;
  if (expect(text, at, 'Z')) {
    offset = 0;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const bool negative = text[at] == '-';
    ++at;
    const auto zone_hour = digits(text, at, 2);
    if (!zone_hour || !expect(text, at, ':')) return bad();
    const auto zone_minute = digits(text, at, 2);
    if (!zone_minute || *zone_hour > 23 || *zone_minute > 59) return bad();
    offset = (*zone_hour * 3600L + *zone_minute * 60L) * (negative ? -1 : 1);
  } else {
    return bad();
  }
  if (at != text.size()) return bad();
  parts.tm_year = *year - 1900;
  parts.tm_mon = *month - 1;
  parts.tm_mday = *day;
  parts.tm_hour = *hour;
  parts.tm_min = *minute;
  parts.tm_sec = *second;
  // 64 bits wide even where time_t is 32 (armhf), so that the span check below compiles there.
  const std::int64_t utc = std::int64_t{::timegm(&parts)} - offset;
  // The clock counts nanoseconds in 64 bits (from 1677 to 2262): a time outside that span, which
  // only a damaged file holds, would overflow on the way in.
  constexpr auto kClockSeconds = [](system_clock::duration limit) {
    return std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  };
  if (utc <= kClockSeconds(system_clock::duration::min()) ||
      utc >= kClockSeconds(system_clock::duration::max())) {
    return bad();
  }
  return system_clock::time_point(std::chrono::seconds(utc)) +
         std::chrono::duration_cast<system_clock::duration>(std::chrono::nanoseconds(nanos));
}

std::string encode_state(const State& state) {
  std::string out = "{\"CascadeConnections\":";
  if (!state.cascade_connections) {
    out += "null";
  } else {
    out += '[';
    bool first = true;
    for (const auto& connection : *state.cascade_connections) {
      if (!first) out += ',';
      first = false;
      out += "{\"Name\":";
      core::write_json_string(out, connection.name, core::JsonEscaping::html_safe);
      out += ",\"Created\":";
      core::write_json_string(out, format_rfc3339(connection.created),
                              core::JsonEscaping::html_safe);
      out += ",\"IsPDN\":";
      out += connection.is_pdn ? "true" : "false";
      out += '}';
    }
    out += ']';
  }
  out += "}\n";
  return out;
}

Expected<State> decode_state(std::string_view text) {
  json::stream_parser parser;
  boost::system::error_code ec;
  parser.write_some(text.data(), text.size(), ec);
  if (!ec && !parser.done()) parser.finish(ec);
  if (ec) return fail(ec.message());
  const json::value root = parser.release();
  State state;
  if (root.is_null()) return state;
  if (!root.is_object()) return fail("the state is not a JSON object");
  for (const auto& [key, value] : root.get_object()) {
    if (!same_key(key, "CascadeConnections")) continue;
    if (value.is_null()) {
      state.cascade_connections.reset();
      continue;
    }
    if (!value.is_array()) return fail("CascadeConnections is not a JSON array");
    std::vector<CascadeConnection> connections;
    for (const auto& item : value.get_array()) {
      auto connection = decode_connection(item);
      if (!connection) return tl::unexpected(connection.error());
      connections.push_back(std::move(*connection));
    }
    state.cascade_connections = std::move(connections);
  }
  return state;
}

}  // namespace vx::tunnel
