#pragma once
// Generic Avro values: what the codec decodes into and encodes from. A record knows its schema
// and holds one slot per field; a slot of a record being built stays unset until written, and
// an unset union field encodes as null.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "avro/schema.hpp"
#include "core/error.hpp"
#include "core/gofmt.hpp"

namespace vx::avro {

struct Null {
  bool operator==(const Null&) const = default;
};
struct Bytes {
  std::string data;
  bool operator==(const Bytes&) const = default;
};
struct EnumSymbol {
  std::string symbol;
  bool operator==(const EnumSymbol&) const = default;
};

class Record;
struct MapEntry;
using RecordRef = std::shared_ptr<Record>;

struct Value {
  using Array = std::vector<Value>;
  using Map = std::vector<MapEntry>;
  std::variant<Null, bool, std::int32_t, std::int64_t, std::string, Bytes, EnumSymbol, Array, Map,
               RecordRef>
      v;

  Value() = default;
  template <class T>
  requires std::is_constructible_v<decltype(v), T&&> Value(T&& x)  // NOLINT: values convert
      : v(std::forward<T>(x)) {}
  Value(const char* text);  // NOLINT: texts convert

  bool is_null() const { return std::holds_alternative<Null>(v); }
  template <class T>
  const T* as() const {
    return std::get_if<T>(&v);
  }
};

struct MapEntry {
  std::string key;
  Value value;
};

inline Value::Value(const char* text) : v(std::string(text)) {}

class Record {
 public:
  // An empty record of the record type `node`, every field unset; `schema` keeps `node` alive.
  Record(std::shared_ptr<const Schema> schema, const Node& node);

  const Node& node() const { return *node_; }
  const std::string& full_name() const { return node_->full_name; }

  // Fails with "no field <name> in <full name>"; a field not yet set reads as null.
  Expected<const Value*> get(std::string_view name) const;
  Expected<void> set(std::string_view name, Value value);
  // By position; the slot is empty while unset.
  const std::optional<Value>& slot(std::size_t index) const { return slots_[index]; }
  std::optional<Value>& slot(std::size_t index) { return slots_[index]; }
  const std::shared_ptr<const Schema>& schema() const { return schema_; }

 private:
  std::shared_ptr<const Schema> schema_;
  const Node* node_;
  std::vector<std::optional<Value>> slots_;
};

// An empty record of a schema whose top-level type is a record.
RecordRef new_record(const std::shared_ptr<const Schema>& schema);

// Go's %v of values: records as their field values in braces, lists in brackets, maps as
// map[k:v], bytes as their decimal values, null as <nil>.
void go_render(std::string& out, const Value& value, const core::GoSpec& spec);
void go_render(std::string& out, const Record& record, const core::GoSpec& spec);

}  // namespace vx::avro
