#include "avro/value.hpp"

#include "core/format.hpp"

namespace vx::avro {

Record::Record(std::shared_ptr<const Schema> schema, const Node& node)
    : schema_(std::move(schema)), node_(&node), slots_(node.fields.size()) {}

Expected<const Value*> Record::get(std::string_view name) const {
  static const Value kUnset{Null{}};
  const auto index = node_->field_index(name);
  if (index == std::string_view::npos)
    return fail(core::format("no field {} in {}", name, full_name()));
  return slots_[index] ? &*slots_[index] : &kUnset;
}

Expected<void> Record::set(std::string_view name, Value value) {
  const auto index = node_->field_index(name);
  if (index == std::string_view::npos)
    return fail(core::format("no field {} in {}", name, full_name()));
  slots_[index] = std::move(value);
  return {};
}

RecordRef new_record(const std::shared_ptr<const Schema>& schema) {
  return std::make_shared<Record>(schema, schema->root());
}

namespace {

struct Renderer {
  std::string& out;
  const core::GoSpec& spec;

  void operator()(const Null&) const { out += "<nil>"; }
  void operator()(bool b) const { out += b ? "true" : "false"; }
  void operator()(std::int32_t i) const { out += std::to_string(i); }
  void operator()(std::int64_t i) const { out += std::to_string(i); }
  void operator()(const std::string& s) const { out += s; }
  void operator()(const EnumSymbol& e) const { out += e.symbol; }
  void operator()(const Bytes& b) const {
    out += '[';
    for (std::size_t i = 0; i < b.data.size(); ++i) {
      if (i > 0) out += ' ';
      out += std::to_string(static_cast<unsigned char>(b.data[i]));
    }
    out += ']';
  }
  void operator()(const Value::Array& items) const {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out += ' ';
      go_render(out, items[i], spec);
    }
    out += ']';
  }
  void operator()(const Value::Map& entries) const {
    out += "map[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i > 0) out += ' ';
      out += entries[i].key;
      out += ':';
      go_render(out, entries[i].value, spec);
    }
    out += ']';
  }
  void operator()(const RecordRef& r) const {
    if (r) {
      go_render(out, *r, spec);
    } else {
      out += "<nil>";
    }
  }
};

}  // namespace

void go_render(std::string& out, const Value& value, const core::GoSpec& spec) {
  std::visit(Renderer{out, spec}, value.v);
}

void go_render(std::string& out, const Record& record, const core::GoSpec& spec) {
  out += '{';
  for (std::size_t i = 0; i < record.node().fields.size(); ++i) {
    if (i > 0) out += ' ';
    if (spec.plus) {
      out += record.node().fields[i].name;
      out += ':';
    }
    if (const auto& slot = record.slot(i)) {
      go_render(out, *slot, spec);
    } else {
      out += "<nil>";
    }
  }
  out += '}';
}

}  // namespace vx::avro
