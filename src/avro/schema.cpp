#include "avro/schema.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <map>
#include <optional>

#include "core/format.hpp"

namespace vx::avro {

namespace json = boost::json;

std::size_t Node::field_index(std::string_view name) const {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name == name) return i;
  }
  return std::string_view::npos;
}

std::size_t Node::symbol_index(std::string_view symbol) const {
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (symbols[i] == symbol) return i;
  }
  return std::string_view::npos;
}

// Builds the nodes of one schema. Named types are registered before their fields are parsed, so
// a record may refer to itself.
class SchemaParser {
 public:
  Expected<std::shared_ptr<const Schema>> parse(const json::value& text) {
    auto root = parse_type(text, "", 0);
    if (!root) return tl::unexpected(root.error());
    schema_->root_ = *root;
    return std::shared_ptr<const Schema>(std::move(schema_));
  }

 private:
  // Deeper type nesting than any real schema has is refused.
  static constexpr int kMaxDepth = 32;

  Node& add(Kind kind) {
    schema_->nodes_.push_back(std::make_unique<Node>());
    schema_->nodes_.back()->kind = kind;
    return *schema_->nodes_.back();
  }

  static std::optional<Kind> primitive(std::string_view name) {
    static const std::map<std::string_view, Kind> kinds = {
        {"null", Kind::null},  {"boolean", Kind::boolean}, {"int", Kind::int_},
        {"long", Kind::long_}, {"string", Kind::string},   {"bytes", Kind::bytes}};
    if (auto it = kinds.find(name); it != kinds.end()) return it->second;
    return std::nullopt;
  }

  static std::string qualified(std::string_view name, std::string_view ns) {
    if (name.find('.') != std::string_view::npos || ns.empty()) return std::string(name);
    return core::format("{}.{}", ns, name);
  }

  Expected<const Node*> named_or_primitive(std::string_view name, std::string_view ns) {
    if (auto kind = primitive(name)) return &add(*kind);
    if (auto it = named_.find(qualified(name, ns)); it != named_.end()) return it->second;
    if (auto it = named_.find(std::string(name)); it != named_.end()) return it->second;
    return fail(core::format("avro schema: unknown type {:?}", std::string(name)));
  }

  Expected<const Node*> parse_type(const json::value& v, std::string_view ns, int depth) {
    if (depth > kMaxDepth) return fail("avro schema: types nested too deeply");
    if (const auto* name = v.if_string()) return named_or_primitive(*name, ns);
    if (const auto* branches = v.if_array()) return parse_union(*branches, ns, depth);
    const auto* object = v.if_object();
    if (!object) return fail("avro schema: a type must be a name, a list or an object");
    const auto* type = object->if_contains("type");
    if (!type || !type->is_string()) return fail("avro schema: type without a \"type\" name");
    const std::string_view kind = type->get_string();
    if (kind == "record" || kind == "error") return parse_record(*object, ns, depth);
    if (kind == "enum") return parse_enum(*object, ns);
    if (kind == "array" || kind == "map") {
      const auto* items = object->if_contains(kind == "array" ? "items" : "values");
      if (!items) return fail(core::format("avro schema: {} without its item type", kind));
      auto item = parse_type(*items, ns, depth + 1);
      if (!item) return item;
      Node& node = add(kind == "array" ? Kind::array : Kind::map);
      node.items = *item;
      return &node;
    }
    return named_or_primitive(kind, ns);
  }

  Expected<const Node*> parse_union(const json::array& list, std::string_view ns, int depth) {
    std::vector<const Node*> branches;
    for (const auto& item : list) {
      auto branch = parse_type(item, ns, depth + 1);
      if (!branch) return branch;
      if ((*branch)->kind == Kind::union_) return fail("avro schema: union inside a union");
      branches.push_back(*branch);
    }
    if (branches.empty()) return fail("avro schema: empty union");
    Node& node = add(Kind::union_);
    node.branches = std::move(branches);
    return &node;
  }

  // The full name of a named type: its own namespace, else the enclosing one.
  Expected<std::string> declare(const json::object& object, std::string_view ns) {
    const auto* name = object.if_contains("name");
    if (!name || !name->is_string()) return fail("avro schema: named type without a name");
    if (const auto* own = object.if_contains("namespace"); own && own->is_string()) {
      ns = own->get_string();
    }
    std::string full = qualified(name->get_string(), ns);
    if (named_.contains(full)) return fail(core::format("avro schema: {} defined twice", full));
    return full;
  }

  static std::string namespace_of(const std::string& full_name) {
    const auto dot = full_name.rfind('.');
    return dot == std::string::npos ? std::string() : full_name.substr(0, dot);
  }

  Expected<const Node*> parse_record(const json::object& object, std::string_view ns, int depth) {
    auto full = declare(object, ns);
    if (!full) return tl::unexpected(full.error());
    Node& node = add(Kind::record);
    node.full_name = std::move(*full);
    named_[node.full_name] = &node;
    const std::string record_ns = namespace_of(node.full_name);
    const auto* fields = object.if_contains("fields");
    if (!fields || !fields->is_array()) return fail("avro schema: record without fields");
    for (const auto& field : fields->get_array()) {
      const auto* f = field.if_object();
      const auto* name = f ? f->if_contains("name") : nullptr;
      const auto* type = f ? f->if_contains("type") : nullptr;
      if (!name || !name->is_string() || !type)
        return fail("avro schema: field without name or type");
      auto field_type = parse_type(*type, record_ns, depth + 1);
      if (!field_type) return field_type;
      node.fields.push_back({std::string(name->get_string()), *field_type});
    }
    return &node;
  }

  Expected<const Node*> parse_enum(const json::object& object, std::string_view ns) {
    auto full = declare(object, ns);
    if (!full) return tl::unexpected(full.error());
    const auto* symbols = object.if_contains("symbols");
    if (!symbols || !symbols->is_array()) return fail("avro schema: enum without symbols");
    Node& node = add(Kind::enum_);
    node.full_name = std::move(*full);
    for (const auto& symbol : symbols->get_array()) {
      if (!symbol.is_string()) return fail("avro schema: enum symbol that is not a text");
      node.symbols.emplace_back(symbol.get_string());
    }
    named_[node.full_name] = &node;
    return &node;
  }

  std::unique_ptr<Schema> schema_ = std::make_unique<Schema>();
  std::map<std::string, const Node*, std::less<>> named_;
};

Expected<std::shared_ptr<const Schema>> parse_schema(std::string_view json_text) {
  boost::system::error_code ec;
  json::parse_options options;
  options.max_depth = 64;
  const json::value v = json::parse(json_text, ec, {}, options);
  if (ec) return fail(ec.message());
  return SchemaParser().parse(v);
}

}  // namespace vx::avro
