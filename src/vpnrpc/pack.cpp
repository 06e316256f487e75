#include "vpnrpc/pack.hpp"

#include <type_traits>

#include "log/vpn_log.hpp"

namespace vx::vpnrpc {

namespace vpnlog = log::vpn;

namespace {

enum TypeCode : std::uint32_t { kInt = 0, kRaw = 1, kString = 2, kUString = 3, kInt64 = 4 };

// `DataRecvd` on the writing side: appends big-endian fields.
class Writer {
 public:
  void put_int(std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out_ += static_cast<char>((v >> shift) & 0xff);
  }
  void put_int64(std::uint64_t v) {
    put_int(static_cast<std::uint32_t>(v >> 32));
    put_int(static_cast<std::uint32_t>(v));
  }
  // The length written is the byte length plus `offset`: names count a terminator they do not
  // carry.
  void put_string(std::string_view text, std::uint32_t offset) {
    put_int(static_cast<std::uint32_t>(text.size()) + offset);
    out_ += text;
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// The reading side: consumes from the front, never past the end.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  Expected<std::uint32_t> get_int() {
    auto bytes = take(4);
    if (!bytes) return tl::unexpected(bytes.error());
    std::uint32_t v = 0;
    for (char c : *bytes) v = (v << 8) | static_cast<unsigned char>(c);
    return v;
  }
  Expected<std::uint64_t> get_int64() {
    auto high = get_int();
    if (!high) return tl::unexpected(high.error());
    auto low = get_int();
    if (!low) return tl::unexpected(low.error());
    return (std::uint64_t{*high} << 32) | *low;
  }
  // A length below `offset` (a name of length 0) is as malformed as one past the end.
  Expected<std::string> get_string(std::uint32_t offset) {
    auto length = get_int();
    if (!length) return tl::unexpected(length.error());
    if (*length < offset) return fail("invalid length " + std::to_string(*length));
    auto bytes = take(*length - offset);
    if (!bytes) return tl::unexpected(bytes.error());
    return std::string(*bytes);
  }

 private:
  Expected<std::string_view> take(std::size_t n) {
    if (n > in_.size()) {
      return fail("need " + std::to_string(n) + " bytes, " + std::to_string(in_.size()) + " left");
    }
    auto part = in_.substr(0, n);
    in_.remove_prefix(n);
    return part;
  }

  std::string_view in_;
};

Expected<Value> get_value(Reader& r, std::uint32_t type) {
  switch (type) {
    case kInt:
      return r.get_int().map([](std::uint32_t v) { return Value{v}; });
    case kRaw:
    case kString:
      return r.get_string(0).map([](std::string v) { return Value{std::move(v)}; });
    case kUString:
      return r.get_string(0).map([](std::string v) {
        // Sent with a terminating zero byte that is not part of the text.
        if (!v.empty()) v.pop_back();
        return Value{std::move(v)};
      });
    default:
      return r.get_int64().map([](std::uint64_t v) { return Value{v}; });
  }
}

Expected<void> get_element(Reader& r, Response& response) {
  auto name = r.get_string(1);
  if (!name) return tl::unexpected(name.error());
  auto type = r.get_int();
  if (!type) return tl::unexpected(type.error());
  auto count = r.get_int();
  if (!count) return tl::unexpected(count.error());
  std::vector<Value> list;
  // An unknown type code carries no values we could skip over.
  if (*type <= kInt64) {
    // Every value takes at least 4 bytes, so a lying count fails at the end of the input long
    // before the list grows beyond a small multiple of the input.
    for (std::uint32_t i = 0; i < *count; ++i) {
      auto value = get_value(r, *type);
      if (!value) return tl::unexpected(value.error());
      list.push_back(std::move(*value));
    }
  }
  response[std::move(*name)] = std::move(list);
  return {};
}

}  // namespace

void go_render(std::string& out, const Value& value, const core::GoSpec& spec) {
  std::visit([&](const auto& v) { core::go_render(out, v, spec); }, value.v);
}

Expected<std::string> serialize(const Request& request) {
  Writer w;
  w.put_int(static_cast<std::uint32_t>(request.size()));
  for (const auto& [name, list] : request) {
    w.put_string(name, 1);
    auto failed = std::visit(
        [&](const auto& values) -> bool {
          using L = std::decay_t<decltype(values)>;
          const auto count = static_cast<std::uint32_t>(values.size());
          if constexpr (std::is_same_v<L, std::vector<std::uint32_t>>) {
            w.put_int(kInt);
            w.put_int(count);
            for (auto v : values) w.put_int(v);
          } else if constexpr (std::is_same_v<L, std::vector<Raw>>) {
            w.put_int(kRaw);
            w.put_int(count);
            for (const auto& v : values) w.put_string(v.bytes, 0);
          } else if constexpr (std::is_same_v<L, std::vector<std::string>>) {
            w.put_int(kString);
            w.put_int(count);
            for (const auto& v : values) w.put_string(v, 0);
          } else if constexpr (std::is_same_v<L, std::vector<UString>>) {
            w.put_int(kUString);
            w.put_int(count);
            for (const auto& v : values) w.put_string(v.text, 0);
          } else {
            static_assert(std::is_same_v<L, std::vector<std::uint64_t>>);
            if (!values.empty()) return true;
            w.put_int(kInt64);
            w.put_int(0);
          }
          return false;
        },
        list);
    if (failed) return fail("not implemented yet");
  }
  return w.take();
}

Expected<Response> deserialize_data(std::string_view bytes) {
  Reader r(bytes);
  auto count = r.get_int();
  if (!count) {
    vpnlog::error("Failed to get data Count");
    return tl::unexpected(count.error());
  }
  Response response;
  for (std::uint32_t i = 0; i < *count; ++i) {
    // A field that claims more than the input holds ends decoding: reading on from the middle of
    // a value only turns its bytes into nonsense elements.
    if (auto done = get_element(r, response); !done) {
      vpnlog::error("Failed to deserialize err: ", done.error());
      return tl::unexpected(done.error());
    }
  }
  return response;
}

}  // namespace vx::vpnrpc
