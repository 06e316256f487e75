// Requests through the registry: which handler runs and what goes back.
#include "avro/registry.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "avro/codecs.hpp"
#include "avro/message_builder.hpp"
#include "testing/async.hpp"

namespace vx::avro {
namespace {

constexpr std::string_view kGetFile = "com.vantrex.avro.GetFile";
constexpr std::string_view kGetFileResponse = "com.vantrex.avro.GetFileResponse";

class Recorder : public MessageWriter {
 public:
  asio::awaitable<Expected<void>> write(const Message& message) override {
    written.push_back(message);
    if (fail_writes) co_return fail("write failed");
    co_return Expected<void>{};
  }
  std::vector<Message> written;
  bool fail_writes = false;
};

class Script : public MessageReader {
 public:
  asio::awaitable<Expected<Message>> read() override {
    if (items.empty()) co_return fail(std::string(kEndOfStream));
    auto next = std::move(items.front());
    items.pop_front();
    co_return next;
  }
  std::deque<Expected<Message>> items;
};

class RegistryTest : public testing::AsyncTest {
 protected:
  void SetUp() override { ASSERT_TRUE(initialize_schemas(codecs_)); }

  static Hash get_file(std::string stream_id) {
    return {{"streamId", std::move(stream_id)},
            {"target", EnumSymbol{"NULL"}},
            {"archived", false},
            {"compressed", false}};
  }

  Message request(std::string_view type, const Hash& body) {
    MessageBuilder builder(codecs_);
    builder.sequence_id("seq-9").set_source("cloud");
    if (!type.empty()) builder.body_from(type, body);
    auto m = builder.build();
    if (!m) throw std::runtime_error(m.error().message());
    return *m;
  }

  Codecs codecs_;
  Recorder writer_;
  Registry registry_{codecs_, "VX1"};
};

TEST_F(RegistryTest, HandlerRepliesCarryTheSequence) {
  registry_.register_handler(std::string(kGetFile), [](MessageContext& c) -> asio::awaitable<void> {
    EXPECT_EQ(c.body_reader()->get_string("streamId"), "st");
    EXPECT_TRUE(co_await c.send_partial_response(kGetFileResponse, {{"streamId", "st"}}));
    EXPECT_TRUE(co_await c.send_response(kGetFileResponse, {{"streamId", "st"}}));
    co_await c.send_error("Code", "");
  });
  run([this]() -> asio::awaitable<void> {
    auto handled = co_await registry_.handle_request(request(kGetFile, get_file("st")), writer_);
    EXPECT_TRUE(handled);
  }());
  ASSERT_EQ(writer_.written.size(), 3U);
  const Message& partial = writer_.written[0];
  const Message& final_reply = writer_.written[1];
  const Message& error = writer_.written[2];
  for (const auto& m : writer_.written) {
    EXPECT_EQ(m.sequence_id(), "seq-9");
    EXPECT_EQ(m.source(), "VX1");
  }
  EXPECT_EQ(partial.state(), SequenceState::partial);
  EXPECT_TRUE((*partial.record()->get("destination"))->is_null());
  EXPECT_EQ(final_reply.state(), SequenceState::completed_success);
  EXPECT_EQ(final_reply.destination(), "cloud");
  EXPECT_EQ(final_reply.type(), kGetFileResponse);
  EXPECT_EQ(error.state(), SequenceState::completed_failed);
  EXPECT_EQ(error.error_code(), "Code");
  EXPECT_TRUE((*error.record()->get("errorDescription"))->is_null());
  EXPECT_EQ(error.destination(), "cloud");
}

TEST_F(RegistryTest, TypeWithACodecButNoHandlerGetsNoReply) {
  bool unknown_called = false;
  run([this]() -> asio::awaitable<void> {
    EXPECT_TRUE(co_await registry_.handle_request(
        request("com.vantrex.avro.TerminalData", {{"streamId", "s"}, {"data", Bytes{"x"}}}),
        writer_));
  }());
  EXPECT_TRUE(writer_.written.empty());
  registry_.register_unknown_type_handler([&](MessageContext&) -> asio::awaitable<void> {
    unknown_called = true;
    co_return;
  });
  run([this]() -> asio::awaitable<void> {
    (void)co_await registry_.handle_request(request("", {}), writer_);
  }());
  EXPECT_TRUE(unknown_called);
}

TEST_F(RegistryTest, UndecodableBodyGetsADecodingError) {
  Message m = request(kGetFileResponse, {{"streamId", "s"}});
  ASSERT_TRUE(m.record()->set("type", "no.such.Type"));
  run([&]() -> asio::awaitable<void> {
    EXPECT_TRUE(co_await registry_.handle_request(m, writer_));
  }());
  ASSERT_EQ(writer_.written.size(), 1U);
  const Message& reply = writer_.written[0];
  EXPECT_EQ(reply.state(), SequenceState::completed_failed);
  EXPECT_EQ(reply.error_code(), "DecodingError");
  EXPECT_EQ(reply.error_desc().rfind("Unable to extract message no.such.Type", 0), 0U);
  EXPECT_EQ(reply.sequence_id(), "seq-9");
  EXPECT_EQ(reply.destination(), "cloud");
  // The registry's own reply returns the writer's failure.
  writer_.fail_writes = true;
  run([&]() -> asio::awaitable<void> {
    EXPECT_FALSE(co_await registry_.handle_request(m, writer_));
  }());
}

TEST_F(RegistryTest, StreamGoesOnPastABadMessageAndEndsAtTheEnd) {
  int handled = 0;
  registry_.register_handler(std::string(kGetFile), [&](MessageContext&) -> asio::awaitable<void> {
    ++handled;
    co_return;
  });
  Script script;
  script.items.push_back(request(kGetFile, get_file("a")));
  script.items.push_back(fail("garbled"));
  script.items.push_back(request(kGetFile, get_file("b")));
  run([&]() -> asio::awaitable<void> {
    const Error end = co_await registry_.handle_request_stream(script, writer_);
    EXPECT_EQ(end.message(), kEndOfStream);
  }());
  EXPECT_EQ(handled, 2);
}

}  // namespace
}  // namespace vx::avro
