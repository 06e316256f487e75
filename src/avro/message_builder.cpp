#include "avro/message_builder.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "avro/codec.hpp"
#include "log/log.hpp"

namespace vx::avro {

std::string error_list_text(const std::vector<Error>& errors) {
  return core::gofmt("%d errors: %v", errors.size(), errors);
}

RecordBuilder::RecordBuilder(const Codecs& codecs, std::string_view type) {
  if (auto schema = codecs.find(type)) {
    record_ = new_record(schema);
  } else {
    errors_.emplace_back(core::gofmt("Schema not found for %s", type));
  }
}

RecordBuilder& RecordBuilder::set(std::string_view name, Value value) {
  if (!record_) return *this;
  if (record_->node().field_index(name) == std::string_view::npos) {
    const Error error(core::gofmt("no field %s in %s", name, record_->full_name()));
    log::errorf("Failed to write %s = %v, err: %v", name, value, error);
    errors_.push_back(error);
    return *this;
  }
  (void)record_->set(name, std::move(value));
  return *this;
}

RecordBuilder& RecordBuilder::set_all(const Hash& values) {
  for (const auto& [name, value] : values) set(name, value);
  return *this;
}

Expected<RecordRef> RecordBuilder::build() {
  if (!errors_.empty()) return fail(error_list_text(errors_));
  return record_;
}

MessageBuilder::MessageBuilder(const Codecs& codecs) : codecs_(&codecs) {
  if (auto schema = codecs.find(kMessageType)) {
    record_ = new_record(schema);
    set("sequenceState", EnumSymbol{std::string(symbol(SequenceState::none))});
  } else {
    log::errorf("ERROR - No Codec for: %v", kMessageType);
    errors_.emplace_back(core::gofmt("Unable to create Message: no codec for %s", kMessageType));
  }
}

void MessageBuilder::set(std::string_view name, Value value) {
  if (record_) (void)record_->set(name, std::move(value));
}

MessageBuilder& MessageBuilder::body(const RecordRef& record) {
  const std::string& name = record->full_name();
  if (!codecs_->find(name)) {
    errors_.emplace_back(core::gofmt("Unable to find Codec for %s", name));
    return *this;
  }
  auto bytes = encode_record(*record);
  if (!bytes) {
    log::errorf("Failed to encode body record %s: %v", name, bytes.error());
    errors_.push_back(bytes.error());
  }
  set("type", name);
  set("body", Bytes{bytes ? std::move(*bytes) : std::string()});
  return *this;
}

MessageBuilder& MessageBuilder::body_from(std::string_view type, const Hash& values) {
  auto record = RecordBuilder(*codecs_, type).set_all(values).build();
  if (!record) {
    errors_.push_back(record.error());
    return *this;
  }
  return body(*record);
}

MessageBuilder& MessageBuilder::completed() {
  set("sequenceState", EnumSymbol{std::string(symbol(SequenceState::completed_success))});
  return *this;
}

MessageBuilder& MessageBuilder::destination(std::string text) {
  set("destination", std::move(text));
  return *this;
}

MessageBuilder& MessageBuilder::failed(std::string code, std::string description) {
  set("sequenceState", EnumSymbol{std::string(symbol(SequenceState::completed_failed))});
  if (!code.empty()) set("errorCode", std::move(code));
  if (!description.empty()) set("errorDescription", std::move(description));
  return *this;
}

MessageBuilder& MessageBuilder::partial() {
  set("sequenceState", EnumSymbol{std::string(symbol(SequenceState::partial))});
  return *this;
}

MessageBuilder& MessageBuilder::sequence_id(std::string text) {
  set("sequenceId", std::move(text));
  return *this;
}

MessageBuilder& MessageBuilder::set_source(std::string text) {
  set("source", std::move(text));
  return *this;
}

MessageBuilder& MessageBuilder::timeout_in_milli(std::int64_t milliseconds) {
  set("timeoutInMilli", milliseconds);
  return *this;
}

Expected<Message> MessageBuilder::build() {
  if (!errors_.empty()) {
    return fail(core::gofmt("Errors in building message: %v", error_list_text(errors_)));
  }
  if (auto id = record_->get("sequenceId"); !id || (*id)->is_null()) {
    set("sequenceId", boost::uuids::to_string(boost::uuids::random_generator()()));
  }
  return Message(*codecs_, record_);
}

Expected<std::string> MessageBuilder::build_bytes() {
  auto message = build();
  if (!message) return tl::unexpected(message.error());
  return message->to_bytes();
}

MessageBuilder new_response(const Codecs& codecs, std::string source, const Message& request) {
  MessageBuilder builder(codecs);
  builder.completed()
      .set_source(std::move(source))
      .destination(request.source())
      .sequence_id(request.sequence_id());
  return builder;
}

}  // namespace vx::avro
