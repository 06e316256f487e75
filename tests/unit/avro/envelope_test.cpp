// The envelope as built and as read, and the body builders and reader.
#include <gtest/gtest.h>

#include "avro/codec.hpp"
#include "avro/codecs.hpp"
#include "avro/message.hpp"
#include "avro/message_builder.hpp"
#include "avro/record_reader.hpp"

namespace vx::avro {
namespace {

constexpr std::string_view kGetFile = "com.vantrex.avro.GetFile";
constexpr std::string_view kGetFileResponse = "com.vantrex.avro.GetFileResponse";

class Envelope : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = initialize_schemas(codecs_);
    ASSERT_TRUE(loaded) << loaded.error().message();
  }

  Message round_trip(MessageBuilder& builder) {
    auto bytes = builder.build_bytes();
    EXPECT_TRUE(bytes) << bytes.error().message();
    auto message = new_message(codecs_, bytes ? *bytes : std::string());
    EXPECT_TRUE(message) << message.error().message();
    return *message;
  }

  Codecs codecs_;
};

TEST_F(Envelope, StatesTravelByTheirSchemaPosition) {
  struct Case {
    void (*set)(MessageBuilder&);
    char wire_index;
    SequenceState state;
  };
  const Case cases[] = {
      {[](MessageBuilder&) {}, 0, SequenceState::none},
      {[](MessageBuilder& b) { b.partial(); }, 1, SequenceState::partial},
      {[](MessageBuilder& b) { b.completed(); }, 2, SequenceState::completed_success},
      {[](MessageBuilder& b) { b.failed("", ""); }, 3, SequenceState::completed_failed},
  };
  for (const auto& c : cases) {
    MessageBuilder builder(codecs_);
    c.set(builder.sequence_id("s"));
    auto bytes = builder.build_bytes();
    ASSERT_TRUE(bytes);
    // "s" takes two bytes (length 1, then the letter); the state's index follows, zig-zagged.
    EXPECT_EQ((*bytes)[2], static_cast<char>(c.wire_index * 2));
    auto message = new_message(codecs_, *bytes);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->state(), c.state);
    EXPECT_EQ(message->is_partial(), c.state == SequenceState::partial);
  }
  EXPECT_EQ(symbol(static_cast<SequenceState>(7)), "");
  EXPECT_EQ(state_from_symbol("BOGUS"), SequenceState::none);
}

TEST_F(Envelope, BuildGivesARandomSequenceIdUnlessOneWasSet) {
  MessageBuilder first(codecs_);
  MessageBuilder second(codecs_);
  const std::string a = round_trip(first).sequence_id();
  const std::string b = round_trip(second).sequence_id();
  ASSERT_EQ(a.size(), 36U);
  for (std::size_t dash : {8U, 13U, 18U, 23U}) EXPECT_EQ(a[dash], '-') << a;
  EXPECT_EQ(a[14], '4') << "version 4: " << a;
  EXPECT_NE(a, b);
  MessageBuilder fixed(codecs_);
  EXPECT_EQ(round_trip(fixed.sequence_id("mine")).sequence_id(), "mine");
}

TEST_F(Envelope, FailedWithEmptyTextsSetsOnlyTheState) {
  MessageBuilder builder(codecs_);
  const Message m = round_trip(builder.failed("", ""));
  EXPECT_TRUE((*m.record()->get("errorCode"))->is_null());
  EXPECT_TRUE((*m.record()->get("errorDescription"))->is_null());
  MessageBuilder with_texts(codecs_);
  const Message f = round_trip(with_texts.failed("Code", "why"));
  EXPECT_EQ(f.error_code(), "Code");
  EXPECT_EQ(f.error_desc(), "why");
}

TEST_F(Envelope, ResponseIsAddressedToTheRequestsSender) {
  MessageBuilder anonymous(codecs_);
  const Message request = round_trip(anonymous.sequence_id("req-1"));
  auto response = new_response(codecs_, "VX1", request);
  const Message reply = round_trip(response);
  EXPECT_EQ(reply.sequence_id(), "req-1");
  EXPECT_EQ(reply.source(), "VX1");
  EXPECT_EQ(reply.state(), SequenceState::completed_success);
  // The empty text, not null: the request had no source.
  const auto* destination = (*reply.record()->get("destination"))->as<std::string>();
  ASSERT_NE(destination, nullptr);
  EXPECT_EQ(*destination, "");
}

TEST_F(Envelope, BodyOfUnknownSchemaFailsTheBuild) {
  auto schema = parse_schema(
      R"({"type":"record","name":"Stray","namespace":"x.y","fields":[{"name":"a","type":"int"}]})");
  ASSERT_TRUE(schema);
  auto record = new_record(*schema);
  ASSERT_TRUE(record->set("a", std::int32_t{1}));
  MessageBuilder builder(codecs_);
  auto built = builder.body(record).build();
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().message(),
            "Errors in building message: 1 errors: [Unable to find Codec for x.y.Stray]");
}

TEST_F(Envelope, BodyRecordsTravelInsideTheEnvelope) {
  MessageBuilder builder(codecs_);
  const Message m = round_trip(builder.body_from(kGetFile, {{"streamId", "st"},
                                                            {"target", EnumSymbol{"GATEWAY_LOGS"}},
                                                            {"archived", true},
                                                            {"compressed", false}}));
  EXPECT_EQ(m.type(), kGetFile);
  auto body = m.body();
  ASSERT_TRUE(body) << body.error().message();
  RecordReader reader(*body);
  EXPECT_EQ(reader.get_string("streamId"), "st");
  EXPECT_EQ(reader.get_enum_value("target"), "GATEWAY_LOGS");
  EXPECT_EQ(reader.get_string("path"), "");
  EXPECT_TRUE(reader.get_bool("archived", false));
  // The value on the wire, never the default.
  EXPECT_FALSE(reader.get_bool("compressed", true));
  EXPECT_FALSE(reader.has_errors());
  EXPECT_FALSE(reader.errors());
  EXPECT_EQ(reader.get_string("nosuch"), "");
  EXPECT_FALSE(reader.has("nosuch"));
  EXPECT_TRUE(reader.has("path"));
  ASSERT_TRUE(reader.errors());
  EXPECT_EQ(reader.errors()->message(),
            "Decoding errors: [no field nosuch in com.vantrex.avro.GetFile]");
}

TEST_F(Envelope, BodyAbsentOrOfUnknownType) {
  MessageBuilder plain(codecs_);
  auto none = round_trip(plain).body();
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, nullptr);

  MessageBuilder builder(codecs_);
  Message m = round_trip(builder.body_from(kGetFileResponse, {{"streamId", "s"}}));
  ASSERT_TRUE(m.record()->set("type", "no.such.Type"));
  auto unknown = m.body();
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "Unknown type no.such.Type: ");
}

TEST_F(Envelope, RecordBuilderReportsWhatItRefused) {
  auto unknown = RecordBuilder(codecs_, "no.such.Type").set("a", "b").build();
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "1 errors: [Schema not found for no.such.Type]");
  auto bad_field = RecordBuilder(codecs_, kGetFileResponse).set("nosuch", "x").build();
  ASSERT_FALSE(bad_field);
  EXPECT_EQ(bad_field.error().message(),
            "1 errors: [no field nosuch in com.vantrex.avro.GetFileResponse]");
  // A required field left unset fails only when the record is encoded.
  auto unset = RecordBuilder(codecs_, kGetFileResponse).build();
  ASSERT_TRUE(unset);
  MessageBuilder builder(codecs_);
  EXPECT_FALSE(builder.body(*unset).build());
}

TEST_F(Envelope, TextForm) {
  MessageBuilder fresh(codecs_);
  const Message plain = round_trip(fresh.sequence_id("id"));
  EXPECT_EQ(plain.string(), "{sequenceId: id, sequenceState: NONE, }");
  MessageBuilder full(codecs_);
  const Message m = round_trip(full.sequence_id("id")
                                   .set_source("src")
                                   .destination("dst")
                                   .body_from(kGetFileResponse, {{"streamId", "s"}})
                                   .failed("C", "D"));
  EXPECT_EQ(m.string(),
            "{sequenceId: id, sequenceState: COMPLETED_FAILED, destination: dst, source: src, "
            "type: com.vantrex.avro.GetFileResponse, body: [5 bytes]errorCode: C, errorDesc: D, }");
}

TEST_F(Envelope, TrailingBytesAfterTheEnvelopeAreIgnored) {
  MessageBuilder builder(codecs_);
  auto bytes = builder.sequence_id("x").timeout_in_milli(-5).build_bytes();
  ASSERT_TRUE(bytes);
  auto m = new_message(codecs_, *bytes + "trailing");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->timeout_in_milli(), -5);
}

TEST(Schemas, WithoutTheTableEveryBuildFails) {
  Codecs empty;
  MessageBuilder builder(empty);
  EXPECT_FALSE(builder.build());
  EXPECT_FALSE(new_message(empty, std::string("\x02x\x00", 3)));
}

TEST(Schemas, InitializeRefusesTextsThatAreNotJson) {
  Codecs codecs;
  auto result = codecs.initialize({"{not json"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message().rfind("Failed to unmarshall JSON Avro schema: ", 0), 0U);
  EXPECT_EQ(codecs.find(kMessageType), nullptr);
}

TEST(Schemas, NamedTypesOfOtherTextsAreInlined) {
  Codecs codecs;
  ASSERT_TRUE(codecs.initialize({
      R"({"type":"record","namespace":"a","name":"Outer","fields":[{"name":"in","type":"a.Inner"}]})",
      R"({"type":"record","namespace":"a","name":"Inner","fields":[{"name":"n","type":"int"}]})",
  }));
  const auto outer = codecs.find("a.Outer");
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->root().fields[0].type->full_name, "a.Inner");
}

}  // namespace
}  // namespace vx::avro
