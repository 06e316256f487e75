// Decoding hostile bytes: every case must fail with an error, and nothing the input claims may
// make the decoder allocate more than the input could hold.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "avro/codec.hpp"
#include "avro/codecs.hpp"
#include "avro/schema.hpp"

namespace {

// The largest single allocation made since the last reset, over the whole test binary.
std::atomic<std::size_t> largest_allocation{0};

}  // namespace

void* operator new(std::size_t size) {
  std::size_t seen = largest_allocation.load();
  while (size > seen && !largest_allocation.compare_exchange_weak(seen, size)) {
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace vx::avro {
namespace {

std::shared_ptr<const Schema> schema_of(std::string_view text) {
  auto schema = parse_schema(text);
  EXPECT_TRUE(schema) << (schema ? "" : schema.error().message());
  return schema ? *schema : nullptr;
}

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

struct HostileCase {
  const char* name;
  const char* schema;
  std::string input;
  const char* error_part;
};

// A linked list: each node may hold the next, so the data alone decides the nesting depth.
constexpr const char* kListSchema =
    R"({"type":"record","name":"Node","namespace":"t","fields":[{"name":"next","type":["null","Node"]}]})";

std::string deep_list(int depth) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += '\x02';  // union branch 1: one more node
  out += '\x00';
  return out;
}

TEST(HostileInput, EachFailsWithoutLargeAllocation) {
  const HostileCase cases[] = {
      {"huge string length", R"("string")",
       bytes({0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}), "exceeds"},
      {"length past the end", R"("bytes")", bytes({0x14, 'a', 'b'}), "exceeds the 2 bytes left"},
      {"negative length", R"("string")", bytes({0x01}), "negative length"},
      {"unterminated varint", R"("long")", bytes({0x80, 0x80, 0x80}), "runs past the end"},
      {"varint over 64 bits", R"("long")",
       bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}), "longer than 64 bits"},
      {"empty input", R"("int")", "", "runs past the end"},
      {"int out of range", R"("int")", bytes({0x80, 0x80, 0x80, 0x80, 0x20}), "out of range"},
      {"huge array count", R"({"type":"array","items":"null"})",
       bytes({0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f}), "item count"},
      {"huge map count", R"({"type":"map","values":"string"})",
       bytes({0xfe, 0xff, 0xff, 0xff, 0x0f}), "item count"},
      {"negative block count, huge", R"({"type":"array","items":"int"})",
       bytes({0xfd, 0xff, 0xff, 0xff, 0x0f, 0x02}), "item count"},
      {"union index too big", R"(["null","string"])", bytes({0x04}), "union index 2"},
      {"union index negative", R"(["null","string"])", bytes({0x01}), "union index -1"},
      {"enum index out of range", R"({"type":"enum","name":"E","symbols":["A","B"]})",
       bytes({0x04}), "enum index 2"},
      {"invalid boolean", R"("boolean")", bytes({0x02}), "invalid boolean"},
      {"deep nesting", kListSchema, deep_list(100000), "nested too deeply"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto schema = schema_of(c.schema);
    ASSERT_TRUE(schema);
    largest_allocation = 0;
    auto decoded = decode(schema, c.input);
    const std::size_t largest = largest_allocation.load();
    ASSERT_FALSE(decoded);
    EXPECT_NE(decoded.error().message().find(c.error_part), std::string::npos)
        << decoded.error().message();
    EXPECT_LT(largest, 64 * 1024 + c.input.size() * 8);
  }
}

TEST(HostileInput, EnvelopeFromAFewBytesFailsWithoutLargeAllocation) {
  Codecs codecs;
  ASSERT_TRUE(codecs.initialize({}));
  // A sequence id that claims 2^62 bytes, then nothing.
  const std::string input = bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7f});
  largest_allocation = 0;
  auto decoded = decode(codecs.find(kMessageType), input);
  EXPECT_FALSE(decoded);
  EXPECT_LT(largest_allocation.load(), 64 * 1024U);
}

TEST(HostileInput, NestingWithinTheLimitDecodes) {
  const auto schema = schema_of(kListSchema);
  ASSERT_TRUE(schema);
  // Each list node takes two levels: its record and its union.
  auto decoded = decode(schema, deep_list(kMaxDecodeDepth / 2 - 1));
  ASSERT_TRUE(decoded) << decoded.error().message();
  std::string again;
  ASSERT_TRUE(encode(*schema, *decoded, again));
  EXPECT_EQ(again, deep_list(kMaxDecodeDepth / 2 - 1));
}

TEST(HostileInput, SchemaTextsThatAreNoSchemaFail) {
  const char* texts[] = {
      R"({"type":"record","name":"R","fields":[{"name":"a","type":"Unknown"}]})",
      R"({"type":"record","name":"R"})",
      R"([])",
      R"([["null"]])",
      R"({"type":"enum","name":"E","symbols":[1]})",
      R"({"type":"array"})",
      R"(not json)",
      // Deeper than any real schema.
      R"([[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["int"]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]])",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_schema(text));
  }
}

}  // namespace
}  // namespace vx::avro
