#pragma once
// Typed reading of a decoded body record. A getter of a field the record lacks logs "Unable to
// read <name> in <record>: <error>", records the error and returns the "missing" value; a null
// field gives the getter's empty value and records nothing. Errors() then sums up what was
// recorded: "Decoding errors: [...]". Each getter is meant for fields of its own schema type; a
// field of another type reads as the empty value.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "avro/value.hpp"
#include "core/error.hpp"

namespace vx::avro {

class RecordReader {
 public:
  explicit RecordReader(RecordRef record);

  std::optional<Error> errors() const;
  // Null for a null field and for a missing one.
  Value get(std::string_view name);
  bool get_bool(std::string_view name, bool fallback);
  std::string get_byte_array(std::string_view name);
  std::string get_enum_value(std::string_view name);
  std::int32_t get_int32(std::string_view name);
  std::int64_t get_int64(std::string_view name);
  std::optional<std::map<std::string, std::string>> get_map_of_string(std::string_view name);
  RecordRef get_record(std::string_view name);
  std::vector<RecordRef> get_slice_of_records(std::string_view name);
  std::vector<std::string> get_slice_of_string(std::string_view name);
  std::string get_string(std::string_view name);
  // True for a field that exists, null or not; records nothing.
  bool has(std::string_view name) const;
  bool has_errors() const { return !errors_.empty(); }
  const RecordRef& record() const { return record_; }

 private:
  // The field's value; none (after logging and recording) when the record lacks it.
  const Value* field(std::string_view name);
  void record_failure(std::string text);

  RecordRef record_;
  std::vector<Error> errors_;
};

}  // namespace vx::avro
