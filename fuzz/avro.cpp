// Binary Avro from the /files and /streams endpoints. The first byte picks one of the schemas
// below (modulo their count) for the rest: the envelope is read as the streaming endpoints read
// one, body included; a body schema decodes the rest as that body by itself. Whatever decodes must
// encode again to bytes that decode to the same encoding.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "avro/codec.hpp"
#include "avro/codecs.hpp"
#include "avro/message.hpp"
#include "avro/record_reader.hpp"
#include "core/gofmt.hpp"

namespace {

using vx::avro::Codecs;

constexpr std::array<std::string_view, 6> kSchemas = {
    vx::avro::kMessageType,
    "com.vantrex.avro.GetFile",
    "com.vantrex.avro.GetFileResponse",
    "com.vantrex.avro.TerminalData",
    "com.vantrex.avro.TerminalSessionStoppedNotification",
    "com.vantrex.avro.DataLoggerNotify",
};

const Codecs& codecs() {
  static const Codecs table = [] {
    Codecs made;
    if (!vx::avro::initialize_schemas(made)) std::abort();
    for (auto name : kSchemas) {
      if (!made.find(name)) std::abort();
    }
    return made;
  }();
  return table;
}

void check_encoding_is_stable(const vx::avro::RecordRef& record) {
  auto bytes = vx::avro::encode_record(*record);
  if (!bytes) return;
  auto again = vx::avro::decode_record(record->schema(), *bytes);
  if (!again) __builtin_trap();
  auto bytes_again = vx::avro::encode_record(**again);
  if (!bytes_again || *bytes_again != *bytes) __builtin_trap();
}

// What the file request handler reads of its body.
void read_get_file(const vx::avro::RecordRef& body) {
  vx::avro::RecordReader reader(body);
  (void)reader.get_string("streamId");
  (void)reader.get_enum_value("target");
  (void)reader.get_string("path");
  (void)reader.get_bool("compressed", false);
  (void)reader.get_bool("archived", false);
  (void)reader.errors();
}

void read_envelope(std::string_view bytes) {
  auto message = vx::avro::new_message(codecs(), bytes);
  if (!message) return;
  (void)message->string();
  std::string line;
  vx::avro::go_render(line, *message, vx::core::GoSpec{});
  (void)message->timeout_in_milli();
  check_encoding_is_stable(message->record());
  auto body = message->body();
  if (!body || !*body) return;
  check_encoding_is_stable(*body);
  if ((*body)->full_name() == kSchemas[1]) read_get_file(*body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto schema = kSchemas[data[0] % kSchemas.size()];
  if (schema == vx::avro::kMessageType) {
    read_envelope(bytes);
    return 0;
  }
  auto body = vx::avro::decode_record(codecs().find(schema), bytes);
  if (!body) return 0;
  check_encoding_is_stable(*body);
  if (schema == kSchemas[1]) read_get_file(*body);
  return 0;
}
