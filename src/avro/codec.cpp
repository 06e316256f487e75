#include "avro/codec.hpp"

#include <limits>

#include "core/format.hpp"

namespace vx::avro {
namespace {

class Decoder {
 public:
  Decoder(std::shared_ptr<const Schema> schema, std::string_view bytes)
      : schema_(std::move(schema)), p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  Expected<Value> value(const Node& node, int depth) {
    if (depth > kMaxDecodeDepth) return fail("avro: data nested too deeply");
    switch (node.kind) {
      case Kind::null:
        return Value(Null{});
      case Kind::boolean:
        return boolean();
      case Kind::int_:
        return int32();
      case Kind::long_:
        return wrap(varlong());
      case Kind::string:
        return wrap(text());
      case Kind::bytes: {
        auto data = text();
        if (!data) return tl::unexpected(data.error());
        return Value(Bytes{std::move(*data)});
      }
      case Kind::enum_:
        return enumeration(node);
      case Kind::array:
      case Kind::map:
        return items(node, depth);
      case Kind::union_:
        return branch(node, depth);
      case Kind::record:
        return record(node, depth);
    }
    return fail("avro: unknown schema type");
  }

 private:
  template <class T>
  static Expected<Value> wrap(Expected<T> x) {
    if (!x) return tl::unexpected(x.error());
    return Value(std::move(*x));
  }

  std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }

  Expected<std::int64_t> varlong() {
    std::uint64_t raw = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (p_ == end_) return fail("avro: varint runs past the end of the data");
      const auto byte = static_cast<unsigned char>(*p_++);
      if (shift == 63 && byte > 1) return fail("avro: varint longer than 64 bits");
      raw |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) {
        return static_cast<std::int64_t>((raw >> 1) ^ (~(raw & 1) + 1));
      }
    }
    return fail("avro: varint longer than 64 bits");
  }

  Expected<Value> int32() {
    auto n = varlong();
    if (!n) return tl::unexpected(n.error());
    if (*n < std::numeric_limits<std::int32_t>::min() ||
        *n > std::numeric_limits<std::int32_t>::max()) {
      return fail(core::format("avro: int {} out of range", *n));
    }
    return Value(static_cast<std::int32_t>(*n));
  }

  Expected<Value> boolean() {
    if (p_ == end_) return fail("avro: boolean past the end of the data");
    const auto byte = static_cast<unsigned char>(*p_++);
    if (byte > 1) return fail(core::format("avro: invalid boolean byte {}", byte));
    return Value(byte == 1);
  }

  // A length or count, refused before anything is allocated when the rest of the data could not
  // hold it (every item takes at least one byte).
  Expected<std::size_t> bounded(std::int64_t n, std::string_view what) {
    if (n < 0) return fail(core::format("avro: negative {} {}", what, n));
    if (static_cast<std::uint64_t>(n) > left()) {
      return fail(core::format("avro: {} {} exceeds the {} bytes left", what, n, left()));
    }
    return static_cast<std::size_t>(n);
  }

  Expected<std::string> text() {
    auto n = varlong();
    if (!n) return tl::unexpected(n.error());
    auto size = bounded(*n, "length");
    if (!size) return tl::unexpected(size.error());
    std::string out(p_, *size);
    p_ += *size;
    return out;
  }

  Expected<Value> enumeration(const Node& node) {
    auto n = varlong();
    if (!n) return tl::unexpected(n.error());
    if (*n < 0 || static_cast<std::uint64_t>(*n) >= node.symbols.size()) {
      return fail(core::format("avro: enum index {} out of range for {}", *n, node.full_name));
    }
    return Value(EnumSymbol{node.symbols[static_cast<std::size_t>(*n)]});
  }

  Expected<Value> branch(const Node& node, int depth) {
    auto n = varlong();
    if (!n) return tl::unexpected(n.error());
    if (*n < 0 || static_cast<std::uint64_t>(*n) >= node.branches.size()) {
      return fail(core::format("avro: union index {} out of range", *n));
    }
    return value(*node.branches[static_cast<std::size_t>(*n)], depth + 1);
  }

  // Arrays and maps come in blocks, each a count (negative: followed by the block's byte size),
  // ended by a zero count.
  Expected<Value> items(const Node& node, int depth) {
    Value::Array array;
    Value::Map map;
    for (;;) {
      auto count = varlong();
      if (!count) return tl::unexpected(count.error());
      if (*count == 0) break;
      if (*count < 0) {
        if (*count == std::numeric_limits<std::int64_t>::min())
          return fail("avro: invalid block count");
        count = -*count;
        auto block_size = varlong();
        if (!block_size) return tl::unexpected(block_size.error());
      }
      auto n = bounded(*count, "item count");
      if (!n) return tl::unexpected(n.error());
      for (std::size_t i = 0; i < *n; ++i) {
        if (node.kind == Kind::map) {
          auto key = text();
          if (!key) return tl::unexpected(key.error());
          auto item = value(*node.items, depth + 1);
          if (!item) return item;
          map.push_back({std::move(*key), std::move(*item)});
        } else {
          auto item = value(*node.items, depth + 1);
          if (!item) return item;
          array.push_back(std::move(*item));
        }
      }
    }
    if (node.kind == Kind::map) return Value(std::move(map));
    return Value(std::move(array));
  }

  Expected<Value> record(const Node& node, int depth) {
    auto out = std::make_shared<Record>(schema_, node);
    for (std::size_t i = 0; i < node.fields.size(); ++i) {
      auto field = value(*node.fields[i].type, depth + 1);
      if (!field) return field;
      out->slot(i) = std::move(*field);
    }
    return Value(std::move(out));
  }

  std::shared_ptr<const Schema> schema_;
  const char* p_;
  const char* end_;
};

void put_long(std::int64_t n, std::string& out) {
  auto raw = (static_cast<std::uint64_t>(n) << 1) ^ static_cast<std::uint64_t>(n >> 63);
  while (raw >= 0x80) {
    out += static_cast<char>((raw & 0x7f) | 0x80);
    raw >>= 7;
  }
  out += static_cast<char>(raw);
}

void put_text(std::string_view text, std::string& out) {
  put_long(static_cast<std::int64_t>(text.size()), out);
  out += text;
}

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return "boolean";
    case Kind::int_:
      return "int";
    case Kind::long_:
      return "long";
    case Kind::string:
      return "string";
    case Kind::bytes:
      return "bytes";
    case Kind::enum_:
      return "enum";
    case Kind::array:
      return "array";
    case Kind::map:
      return "map";
    case Kind::union_:
      return "union";
    case Kind::record:
      return "record";
  }
  return "?";
}

// Whether `value` can be written as `node` (used to pick a union's branch).
bool fits(const Node& node, const Value& value) {
  switch (node.kind) {
    case Kind::null:
      return value.is_null();
    case Kind::boolean:
      return value.as<bool>() != nullptr;
    case Kind::int_:
      return value.as<std::int32_t>() != nullptr;
    case Kind::long_:
      return value.as<std::int64_t>() != nullptr || value.as<std::int32_t>();
    case Kind::string:
      return value.as<std::string>() != nullptr;
    case Kind::bytes:
      return value.as<Bytes>() != nullptr;
    case Kind::enum_: {
      const auto* e = value.as<EnumSymbol>();
      return e && node.symbol_index(e->symbol) != std::string_view::npos;
    }
    case Kind::array:
      return value.as<Value::Array>() != nullptr;
    case Kind::map:
      return value.as<Value::Map>() != nullptr;
    case Kind::union_:
      return false;
    case Kind::record: {
      const auto* r = value.as<RecordRef>();
      return r && *r && (*r)->full_name() == node.full_name;
    }
  }
  return false;
}

Expected<void> put(const Node& node, const Value& value, std::string& out);

Expected<void> put_record(const Node& node, const Record& record, std::string& out) {
  for (std::size_t i = 0; i < node.fields.size(); ++i) {
    const Node& type = *node.fields[i].type;
    const auto& slot = record.slot(i);
    if (!slot && type.kind != Kind::union_) {
      return fail(
          core::format("avro: field {} of {} not set", node.fields[i].name, node.full_name));
    }
    static const Value kNull{Null{}};
    auto written = put(type, slot ? *slot : kNull, out);
    if (!written) {
      return fail(core::format("avro: field {} of {}: {}", node.fields[i].name, node.full_name,
                               written.error().message()));
    }
  }
  return {};
}

Expected<void> put(const Node& node, const Value& value, std::string& out) {
  if (node.kind == Kind::union_) {
    for (std::size_t i = 0; i < node.branches.size(); ++i) {
      if (fits(*node.branches[i], value)) {
        put_long(static_cast<std::int64_t>(i), out);
        return put(*node.branches[i], value, out);
      }
    }
    return fail("avro: value fits no branch of the union");
  }
  if (!fits(node, value))
    return fail(core::format("avro: value is not of type {}", kind_name(node.kind)));
  switch (node.kind) {
    case Kind::null:
      return {};
    case Kind::boolean:
      out += *value.as<bool>() ? '\1' : '\0';
      return {};
    case Kind::int_:
      put_long(*value.as<std::int32_t>(), out);
      return {};
    case Kind::long_:
      put_long(value.as<std::int64_t>() ? *value.as<std::int64_t>() : *value.as<std::int32_t>(),
               out);
      return {};
    case Kind::string:
      put_text(*value.as<std::string>(), out);
      return {};
    case Kind::bytes:
      put_text(value.as<Bytes>()->data, out);
      return {};
    case Kind::enum_:
      put_long(static_cast<std::int64_t>(node.symbol_index(value.as<EnumSymbol>()->symbol)), out);
      return {};
    case Kind::array: {
      const auto& items = *value.as<Value::Array>();
      if (!items.empty()) put_long(static_cast<std::int64_t>(items.size()), out);
      for (const auto& item : items) {
        if (auto r = put(*node.items, item, out); !r) return r;
      }
      out += '\0';
      return {};
    }
    case Kind::map: {
      const auto& entries = *value.as<Value::Map>();
      if (!entries.empty()) put_long(static_cast<std::int64_t>(entries.size()), out);
      for (const auto& entry : entries) {
        put_text(entry.key, out);
        if (auto r = put(*node.items, entry.value, out); !r) return r;
      }
      out += '\0';
      return {};
    }
    case Kind::record:
      return put_record(node, **value.as<RecordRef>(), out);
    case Kind::union_:
      break;
  }
  return fail("avro: unknown schema type");
}

}  // namespace

Expected<Value> decode(const std::shared_ptr<const Schema>& schema, std::string_view bytes) {
  return Decoder(schema, bytes).value(schema->root(), 0);
}

Expected<RecordRef> decode_record(const std::shared_ptr<const Schema>& schema,
                                  std::string_view bytes) {
  if (schema->root().kind != Kind::record) return fail("avro: schema is not a record");
  auto value = decode(schema, bytes);
  if (!value) return tl::unexpected(value.error());
  return *value->as<RecordRef>();
}

Expected<void> encode(const Schema& schema, const Value& value, std::string& out) {
  return put(schema.root(), value, out);
}

Expected<std::string> encode_record(const Record& record) {
  std::string out;
  if (auto r = put_record(record.node(), record, out); !r) return tl::unexpected(r.error());
  return out;
}

}  // namespace vx::avro
