#pragma once
// The Avro binary encoding of one datum (no container, no header), driven by a parsed schema.
//
// Decoding trusts nothing in the input: every length and item count is checked against the bytes
// that remain before anything is allocated, varints longer than ten bytes or running past the end
// fail, union branches and enum symbols are checked against the schema, and nesting deeper than
// kMaxDecodeDepth fails instead of exhausting the stack. Trailing bytes after the datum are left
// alone. Decoding and encoding keep no state, so any number may run at once.
#include <cstddef>
#include <string>
#include <string_view>

#include "avro/schema.hpp"
#include "avro/value.hpp"
#include "core/error.hpp"

namespace vx::avro {

inline constexpr int kMaxDecodeDepth = 64;

// Decodes one datum of the schema's top-level type.
Expected<Value> decode(const std::shared_ptr<const Schema>& schema, std::string_view bytes);
// Decodes one record datum of a schema whose top-level type is a record.
Expected<RecordRef> decode_record(const std::shared_ptr<const Schema>& schema,
                                  std::string_view bytes);

// Appends the encoding of `value` as the schema's top-level type to `out`. On failure `out` may
// hold part of the encoding.
Expected<void> encode(const Schema& schema, const Value& value, std::string& out);
Expected<std::string> encode_record(const Record& record);

}  // namespace vx::avro
