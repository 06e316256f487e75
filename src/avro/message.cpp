#include "avro/message.hpp"

#include "avro/codec.hpp"
#include "log/log.hpp"

namespace vx::avro {

Message::Message(const Codecs& codecs, RecordRef record)
    : codecs_(&codecs), record_(std::move(record)) {}

Expected<RecordRef> Message::body() const {
  auto body = record_->get("body");
  if (!body) return fail(core::gofmt("Failed to extract message body %v", body.error()));
  const auto* bytes = (*body)->as<Bytes>();
  if (!bytes) return RecordRef();
  const std::string name = type();
  const auto schema = codecs_->find(name);
  if (!schema) return fail(core::gofmt("Unknown type %s: ", name));
  return decode_record(schema, bytes->data);
}

std::string Message::text_field(std::string_view name, std::string_view separator) const {
  auto field = record_->get(name);
  if (!field) {
    log::errorf("ERROR: Failed to extract %s from %v:%s%v", name, *record_, separator,
                field.error());
    return {};
  }
  if (const auto* text = (*field)->as<std::string>()) return *text;
  return {};
}

std::string Message::destination() const {
  return text_field("destination", " err: ");
}
std::string Message::error_code() const {
  return text_field("errorCode", " err: ");
}
std::string Message::error_desc() const {
  return text_field("errorDescription", " err ");
}
std::string Message::sequence_id() const {
  return text_field("sequenceId", " err: ");
}
std::string Message::source() const {
  return text_field("source", " err: ");
}
std::string Message::type() const {
  return text_field("type", " err ");
}

SequenceState Message::state() const {
  auto field = record_->get("sequenceState");
  if (!field) {
    log::errorf("ERROR: Failed to extract sequenceState from %v: err: %v", *record_, field.error());
    return SequenceState::none;
  }
  const auto* symbol = (*field)->as<EnumSymbol>();
  return symbol ? state_from_symbol(symbol->symbol) : SequenceState::none;
}

std::int64_t Message::timeout_in_milli() const {
  auto field = record_->get("timeoutInMilli");
  if (!field) {
    log::errorf("ERROR: Failed to extract timeoutInMilli from %v: err %v", *record_, field.error());
    return 0;
  }
  const auto* value = (*field)->as<std::int64_t>();
  return value ? *value : 0;
}

std::string Message::string() const {
  std::string out = "{sequenceId: " + sequence_id() + ", ";
  out += "sequenceState: " + std::string(symbol(state())) + ", ";
  const auto part = [&out](std::string_view label, const std::string& text) {
    if (!text.empty()) out += std::string(label) + ": " + text + ", ";
  };
  part("destination", destination());
  part("source", source());
  part("type", type());
  if (auto body = record_->get("body"); body && (*body)->as<Bytes>()) {
    out += core::gofmt("body: [%d bytes]", (*body)->as<Bytes>()->data.size());
  }
  part("errorCode", error_code());
  part("errorDesc", error_desc());
  out += "}";
  return out;
}

Expected<std::string> Message::to_bytes() const {
  return record_to_bytes(*record_);
}

Expected<Message> new_message(const Codecs& codecs, std::string_view bytes) {
  const auto schema = codecs.find(kMessageType);
  if (!schema) return fail(core::gofmt("Unknown type %s: ", kMessageType));
  auto record = decode_record(schema, bytes);
  if (!record) return tl::unexpected(record.error());
  return Message(codecs, std::move(*record));
}

Expected<std::string> record_to_bytes(const Record& record) {
  return encode_record(record);
}

void go_render(std::string& out, const Message& message, const core::GoSpec&) {
  out += message.string();
}

}  // namespace vx::avro
