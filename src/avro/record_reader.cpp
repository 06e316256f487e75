#include "avro/record_reader.hpp"

#include "log/log.hpp"

namespace vx::avro {

RecordReader::RecordReader(RecordRef record) : record_(std::move(record)) {}

std::optional<Error> RecordReader::errors() const {
  if (errors_.empty()) return std::nullopt;
  return Error(core::gofmt("Decoding errors: %v", errors_));
}

const Value* RecordReader::field(std::string_view name) {
  auto value = record_->get(name);
  if (!value) {
    log::errorf("Unable to read %s in %v: %v", name, *record_, value.error());
    errors_.push_back(value.error());
    return nullptr;
  }
  return *value;
}

void RecordReader::record_failure(std::string text) {
  log::error(text);
  errors_.emplace_back(std::move(text));
}

Value RecordReader::get(std::string_view name) {
  const Value* v = field(name);
  return v ? *v : Value(Null{});
}

bool RecordReader::has(std::string_view name) const {
  return record_->get(name).has_value();
}

bool RecordReader::get_bool(std::string_view name, bool fallback) {
  const Value* v = field(name);
  const bool* b = v ? v->as<bool>() : nullptr;
  return b ? *b : fallback;
}

std::string RecordReader::get_byte_array(std::string_view name) {
  const Value* v = field(name);
  const Bytes* b = v ? v->as<Bytes>() : nullptr;
  return b ? b->data : std::string();
}

std::string RecordReader::get_enum_value(std::string_view name) {
  const Value* v = field(name);
  const EnumSymbol* e = v ? v->as<EnumSymbol>() : nullptr;
  return e ? e->symbol : std::string();
}

std::int32_t RecordReader::get_int32(std::string_view name) {
  const Value* v = field(name);
  const std::int32_t* i = v ? v->as<std::int32_t>() : nullptr;
  return i ? *i : 0;
}

std::int64_t RecordReader::get_int64(std::string_view name) {
  const Value* v = field(name);
  const std::int64_t* i = v ? v->as<std::int64_t>() : nullptr;
  return i ? *i : 0;
}

std::optional<std::map<std::string, std::string>> RecordReader::get_map_of_string(
    std::string_view name) {
  const Value* v = field(name);
  const Value::Map* entries = v ? v->as<Value::Map>() : nullptr;
  if (!entries) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const auto& entry : *entries) {
    if (const auto* text = entry.value.as<std::string>()) out[entry.key] = *text;
  }
  return out;
}

RecordRef RecordReader::get_record(std::string_view name) {
  const Value* v = field(name);
  const RecordRef* r = v ? v->as<RecordRef>() : nullptr;
  return r ? *r : nullptr;
}

std::vector<RecordRef> RecordReader::get_slice_of_records(std::string_view name) {
  const Value* v = field(name);
  if (!v) return {};
  const auto* items = v->as<Value::Array>();
  if (!items) {
    record_failure(core::gofmt("Unable to decode %s in %v: %v", name, *record_, ""));
    return {};
  }
  std::vector<RecordRef> out;
  for (const auto& item : *items) {
    const auto* r = item.as<RecordRef>();
    if (!r) {
      record_failure(core::gofmt("Unable to decode record %s in %v: %v", name, *v, ""));
      return {};
    }
    out.push_back(*r);
  }
  return out;
}

std::vector<std::string> RecordReader::get_slice_of_string(std::string_view name) {
  const Value* v = field(name);
  const auto* items = v ? v->as<Value::Array>() : nullptr;
  std::vector<std::string> out;
  if (!items) return out;
  for (const auto& item : *items) {
    if (const auto* text = item.as<std::string>()) out.push_back(*text);
  }
  return out;
}

std::string RecordReader::get_string(std::string_view name) {
  const Value* v = field(name);
  const std::string* s = v ? v->as<std::string>() : nullptr;
  return s ? *s : std::string();
}

}  // namespace vx::avro
