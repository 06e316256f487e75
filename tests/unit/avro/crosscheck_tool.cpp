// The C++ side of the python3-avro cross-check. Reads commands from standard input, one a line,
// and answers each with one line:
//   decode <full name> <hex>   ->  the decoded datum as JSON, or "error <text>"
//   encode <full name> <json>  ->  the encoding in hex, or "error <text>"
// Datums in JSON: bytes as {"$bytes": "<hex>"}, enums as their symbol, unions as the bare value.
#include <fmt/format.h>

#include <boost/json.hpp>
#include <iostream>
#include <string>

#include "avro/assets.hpp"
#include "avro/codec.hpp"
#include "avro/codecs.hpp"
#include "avro/message.hpp"

namespace json = boost::json;
using vx::Expected;
using vx::avro::Kind;
using vx::avro::Node;
using vx::avro::Value;

namespace {

std::string to_hex(std::string_view bytes) {
  std::string out;
  for (char c : bytes) out += fmt::format("{:02x}", static_cast<unsigned char>(c));
  return out;
}

std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

json::value to_json(const Value& value);

json::value record_to_json(const vx::avro::Record& record) {
  json::object out;
  for (std::size_t i = 0; i < record.node().fields.size(); ++i) {
    out[record.node().fields[i].name] = record.slot(i) ? to_json(*record.slot(i)) : json::value();
  }
  return out;
}

json::value to_json(const Value& value) {
  if (value.is_null()) return nullptr;
  if (const auto* b = value.as<bool>()) return *b;
  if (const auto* i = value.as<std::int32_t>()) return *i;
  if (const auto* l = value.as<std::int64_t>()) return *l;
  if (const auto* s = value.as<std::string>()) return json::string(*s);
  if (const auto* e = value.as<vx::avro::EnumSymbol>()) return json::string(e->symbol);
  if (const auto* b = value.as<vx::avro::Bytes>()) return json::object{{"$bytes", to_hex(b->data)}};
  if (const auto* a = value.as<Value::Array>()) {
    json::array out;
    for (const auto& item : *a) out.push_back(to_json(item));
    return out;
  }
  if (const auto* m = value.as<Value::Map>()) {
    json::object out;
    for (const auto& entry : *m) out[entry.key] = to_json(entry.value);
    return out;
  }
  return record_to_json(**value.as<vx::avro::RecordRef>());
}

// Whether a JSON datum belongs to a union branch.
bool matches(const Node& node, const json::value& v) {
  switch (node.kind) {
    case Kind::null:
      return v.is_null();
    case Kind::boolean:
      return v.is_bool();
    case Kind::int_:
    case Kind::long_:
      return v.is_int64() || v.is_uint64();
    case Kind::string:
      return v.is_string();
    case Kind::enum_:
      return v.is_string();
    case Kind::bytes:
      return v.is_object() && v.as_object().contains("$bytes");
    case Kind::array:
      return v.is_array();
    case Kind::map:
    case Kind::record:
      return v.is_object() && !v.as_object().contains("$bytes");
    case Kind::union_:
      return false;
  }
  return false;
}

Value from_json(const std::shared_ptr<const vx::avro::Schema>& schema, const Node& node,
                const json::value& v) {
  switch (node.kind) {
    case Kind::null:
      return vx::avro::Null{};
    case Kind::boolean:
      return v.as_bool();
    case Kind::int_:
      return static_cast<std::int32_t>(v.to_number<std::int64_t>());
    case Kind::long_:
      return v.to_number<std::int64_t>();
    case Kind::string:
      return std::string(v.as_string());
    case Kind::enum_:
      return vx::avro::EnumSymbol{std::string(v.as_string())};
    case Kind::bytes:
      return vx::avro::Bytes{from_hex(v.as_object().at("$bytes").as_string())};
    case Kind::array: {
      Value::Array out;
      for (const auto& item : v.as_array()) out.push_back(from_json(schema, *node.items, item));
      return out;
    }
    case Kind::map: {
      Value::Map out;
      for (const auto& [key, item] : v.as_object()) {
        out.push_back({std::string(key), from_json(schema, *node.items, item)});
      }
      return out;
    }
    case Kind::union_:
      for (const Node* branch : node.branches) {
        if (matches(*branch, v)) return from_json(schema, *branch, v);
      }
      throw std::runtime_error("no union branch fits");
    case Kind::record: {
      auto record = std::make_shared<vx::avro::Record>(schema, node);
      for (std::size_t i = 0; i < node.fields.size(); ++i) {
        record->slot(i) =
            from_json(schema, *node.fields[i].type, v.as_object().at(node.fields[i].name));
      }
      return record;
    }
  }
  return {};
}

}  // namespace

int main() {
  vx::avro::Codecs codecs;
  if (auto texts = vx::avro::load_stream_schemas(); !texts || !codecs.initialize(*texts)) {
    std::cout << "error loading the schemas\n";
    return 1;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto first = line.find(' ');
    const auto second = line.find(' ', first + 1);
    const std::string command = line.substr(0, first);
    const std::string name = line.substr(first + 1, second - first - 1);
    const std::string argument = line.substr(second + 1);
    const auto schema = codecs.find(name);
    if (!schema) {
      std::cout << "error no schema " << name << std::endl;
      continue;
    }
    if (command == "decode") {
      auto value = vx::avro::decode(schema, from_hex(argument));
      std::cout << (value ? json::serialize(to_json(*value)) : "error " + value.error().message())
                << std::endl;
    } else {
      std::string out;
      auto encoded =
          vx::avro::encode(*schema, from_json(schema, schema->root(), json::parse(argument)), out);
      std::cout << (encoded ? to_hex(out) : "error " + encoded.error().message()) << std::endl;
    }
  }
}
