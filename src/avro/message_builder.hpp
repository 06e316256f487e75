#pragma once
// Building envelopes and body records. Builders collect their failures instead of stopping at the
// first, and report them all from build(): "Errors in building message: <n> errors: [...]".
// A builder belongs to the task that made it.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "avro/codecs.hpp"
#include "avro/message.hpp"
#include "avro/value.hpp"
#include "core/error.hpp"

namespace vx::avro {

// Field values of a body record, set in this order.
using Hash = std::vector<std::pair<std::string, Value>>;

// The failures a builder collected, rendered as "<n> errors: [<e1> <e2>]".
std::string error_list_text(const std::vector<Error>& errors);

class RecordBuilder {
 public:
  // An empty record of schema `type`; an unknown type starts the error list with "Schema not
  // found for <type>".
  RecordBuilder(const Codecs& codecs, std::string_view type);

  // Refused writes (a field the schema lacks) are logged and collected; values are checked
  // against the schema only when the record is encoded.
  RecordBuilder& set(std::string_view name, Value value);
  RecordBuilder& set_all(const Hash& values);
  // The record, or "<n> errors: [...]".
  Expected<RecordRef> build();

 private:
  RecordRef record_;
  std::vector<Error> errors_;
};

class MessageBuilder {
 public:
  // A new envelope in state NONE. Without the envelope's schema every build() fails.
  explicit MessageBuilder(const Codecs& codecs);

  // Encodes the record as the body and names its schema in `type`.
  MessageBuilder& body(const RecordRef& record);
  MessageBuilder& body_from(std::string_view type, const Hash& values);
  MessageBuilder& completed();
  MessageBuilder& destination(std::string text);
  // State COMPLETED_FAILED; the code and the description are set only when not empty.
  MessageBuilder& failed(std::string code, std::string description);
  MessageBuilder& partial();
  MessageBuilder& sequence_id(std::string text);
  MessageBuilder& set_source(std::string text);
  MessageBuilder& timeout_in_milli(std::int64_t milliseconds);

  // Fails with every error collected; otherwise gives the envelope a fresh random sequence id
  // (a version 4 UUID) unless one was set.
  Expected<Message> build();
  Expected<std::string> build_bytes();

 private:
  void set(std::string_view name, Value value);

  const Codecs* codecs_;
  RecordRef record_;
  std::vector<Error> errors_;
};

// The start of every reply to `request`: state COMPLETED_SUCCESS, the request's sequence id,
// addressed to the request's source (the empty text when it had none), from `source`.
MessageBuilder new_response(const Codecs& codecs, std::string source, const Message& request);

}  // namespace vx::avro
