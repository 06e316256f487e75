#pragma once
// The admin RPC's one record, a pack: named lists of values, every integer big-endian, nothing
// padded. Requests are typed by their lists; replies come back as dynamically typed values.
//
// The decoder trusts nothing in a reply: every length is checked against the bytes that remain
// before anything is allocated for it, so a hostile or cut reply costs at most its own size.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "core/gofmt.hpp"

namespace vx::vpnrpc {

// Text sent with the Unicode string code.
struct UString {
  std::string text;
  bool operator==(const UString&) const = default;
};

// Bytes sent with the raw data code.
struct Raw {
  std::string bytes;
  bool operator==(const Raw&) const = default;
};

using RequestList =
    std::variant<std::vector<std::uint32_t>, std::vector<Raw>, std::vector<std::string>,
                 std::vector<UString>, std::vector<std::uint64_t>>;
using Request = std::map<std::string, RequestList>;

// One value of a reply: a 32-bit integer, a 64-bit integer or a text (raw data and both string
// kinds decode to text).
struct Value {
  std::variant<std::uint32_t, std::uint64_t, std::string> v;
  bool operator==(const Value&) const = default;
};
using Response = std::map<std::string, std::vector<Value>>;

void go_render(std::string& out, const Value& value, const core::GoSpec& spec);

// Fails only for a non-empty list of 64-bit integers, which no operation sends.
Expected<std::string> serialize(const Request& request);

// Fails when the element count cannot be read, and when any field claims more bytes than remain
// (logged). An element with an unknown type code is kept with no values.
Expected<Response> deserialize_data(std::string_view bytes);

}  // namespace vx::vpnrpc
