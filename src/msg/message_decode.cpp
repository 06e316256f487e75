// Decoding of received envelopes (from_json of message.hpp).
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/gofmt.hpp"
#include "msg/message.hpp"
#include "msg/raw_member.hpp"

namespace vx::msg {

namespace {

using boost::json::value;

std::string_view kind_name(const value& v) {
  switch (v.kind()) {
    case boost::json::kind::null:
      return "null";
    case boost::json::kind::bool_:
      return "boolean";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
      return "number";
    case boost::json::kind::string:
      return "string";
    case boost::json::kind::array:
      return "array";
    case boost::json::kind::object:
      return "object";
  }
  return "value";
}

Error wrong_kind(const value& v, std::string_view key, std::string_view wanted) {
  return Error(
      core::gofmt("json: cannot unmarshal %s into field %s of type %s", kind_name(v), key, wanted));
}

Expected<std::string> read_text(const value& v, std::string_view key) {
  if (v.is_null()) return std::string();
  if (!v.is_string()) return tl::unexpected(wrong_kind(v, key, "string"));
  return std::string(v.get_string());
}

Expected<bool> read_flag(const value& v, std::string_view key) {
  if (v.is_null()) return false;
  if (!v.is_bool()) return tl::unexpected(wrong_kind(v, key, "boolean"));
  return v.get_bool();
}

// Both enumerations are written as names; anything else is refused with the same text, showing
// the value as it was received.
template <class Enum>
Expected<Enum> read_named(const value& v, std::string_view text, std::string_view key,
                          Enum (*from_name)(std::string_view)) {
  if (v.is_string()) return from_name(v.get_string());
  const std::string_view raw = raw_member_value(text, key);
  const std::vector<std::uint8_t> bytes(raw.begin(), raw.end());
  return fail(core::gofmt("type should be a string; got %v", bytes));
}

// Handlers see every number of a payload as a double, whatever its spelling on the wire.
Expected<void> numbers_to_double(value& v) {
  switch (v.kind()) {
    case boost::json::kind::int64:
      v = static_cast<double>(v.get_int64());
      break;
    case boost::json::kind::uint64:
      v = static_cast<double>(v.get_uint64());
      break;
    case boost::json::kind::double_:
      if (!std::isfinite(v.get_double())) return fail("json: number out of range in field data");
      break;
    case boost::json::kind::array:
      for (auto& item : v.get_array()) {
        if (auto done = numbers_to_double(item); !done) return done;
      }
      break;
    case boost::json::kind::object:
      for (auto& member : v.get_object()) {
        if (auto done = numbers_to_double(member.value()); !done) return done;
      }
      break;
    default:
      break;
  }
  return {};
}

Expected<Data> read_data(value& v) {
  if (v.is_null()) return Data();
  if (!v.is_object()) return tl::unexpected(wrong_kind(v, "data", "object"));
  if (auto done = numbers_to_double(v); !done) return tl::unexpected(done.error());
  return Data(std::move(v.get_object()));
}

// Stores one member's value in its field; fails on a value of the wrong kind.
Expected<void> read_member(Message& message, std::string_view key, value& v,
                           std::string_view text) {
  auto store = [](auto& field, auto read) -> Expected<void> {
    if (!read) return tl::unexpected(read.error());
    field = std::move(*read);
    return {};
  };
  if (key == "requestId") return store(message.request_id, read_text(v, key));
  if (key == "deviceId") return store(message.device_id, read_text(v, key));
  if (key == "type") return store(message.type, read_named(v, text, key, message_type_from_name));
  if (key == "@class") return store(message.cls, read_text(v, key));
  if (key == "state") {
    return store(message.state, read_named(v, text, key, message_state_from_name));
  }
  if (key == "partial") return store(message.partial, read_flag(v, key));
  if (key == "data") return store(message.data, read_data(v));
  return {};
}

}  // namespace

Expected<Message> from_json(std::string_view text) {
  boost::json::error_code ec;
  value parsed = boost::json::parse(text, ec);
  if (ec) return fail(ec.message());
  if (!parsed.is_object()) {
    return fail(core::gofmt("json: cannot unmarshal %s into the envelope", kind_name(parsed)));
  }
  Message message;
  for (auto& member : parsed.get_object()) {
    if (auto read = read_member(message, member.key(), member.value(), text); !read) {
      return tl::unexpected(read.error());
    }
  }
  return message;
}

}  // namespace vx::msg
