#pragma once
// The envelope of every message on the file streaming endpoint, as read: the decoded envelope
// record and typed access to its fields. The body travels inside as bytes encoded by the schema
// that `type` names and is decoded on demand. A message belongs to the task that made it.
#include <cstdint>
#include <string>
#include <string_view>

#include "avro/codecs.hpp"
#include "avro/sequence_state.hpp"
#include "avro/value.hpp"
#include "core/error.hpp"
#include "core/gofmt.hpp"

namespace vx::avro {

class Message {
 public:
  // `record` is an envelope record; `codecs` outlives the message.
  Message(const Codecs& codecs, RecordRef record);

  // The decoded body, or none (a null pointer) when the envelope carries no body. Fails with
  // "Unknown type <type>: " when no schema of that name is known, or with the codec's error.
  Expected<RecordRef> body() const;

  std::string destination() const;
  std::string error_code() const;
  std::string error_desc() const;
  bool is_partial() const { return state() == SequenceState::partial; }
  const RecordRef& record() const { return record_; }
  std::string sequence_id() const;
  std::string source() const;
  SequenceState state() const;
  // One line for the log: "{sequenceId: <id>, sequenceState: <state>, ...}".
  std::string string() const;
  std::int64_t timeout_in_milli() const;
  Expected<std::string> to_bytes() const;
  std::string type() const;

 private:
  // The text of a union null/string field; empty when null or unreadable.
  std::string text_field(std::string_view name, std::string_view separator) const;

  const Codecs* codecs_;
  RecordRef record_;
};

// Decodes one envelope; bytes after it are ignored.
Expected<Message> new_message(const Codecs& codecs, std::string_view bytes);

// Encodes a record of a known schema.
Expected<std::string> record_to_bytes(const Record& record);

void go_render(std::string& out, const Message& message, const core::GoSpec& spec);

}  // namespace vx::avro
