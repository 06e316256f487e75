// GetFile requests against files in a temporary directory: the parts, the final reply, the error
// replies, the archives and the logs stream.
#include "files/get_file.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "avro/message_builder.hpp"
#include "avro/record_reader.hpp"
#include "avro/registry.hpp"
#include "core/tool_runner.hpp"
#include "files/part_writer.hpp"
#include "log/test_sink.hpp"
#include "testing/async.hpp"
#include "testing/temp_dir.hpp"

namespace vx::files {
namespace {

namespace asio = boost::asio;

struct Reply {
  avro::SequenceState state;
  std::string part;
  bool has_part = false;
  std::string error;
  std::string error_code;
  std::string error_desc;
};

class Recorder : public avro::MessageWriter {
 public:
  asio::awaitable<Expected<void>> write(const avro::Message& message) override {
    ++writes;
    if (writes == fail_write) co_return fail("connection lost");
    Reply reply{message.state(), {}, false, {}, message.error_code(), message.error_desc()};
    if (auto body = message.body(); body && *body) {
      avro::RecordReader reader(*body);
      const auto part = reader.get("filePart");
      reply.has_part = !part.is_null();
      reply.part = reader.get_byte_array("filePart");
      reply.error = reader.get_string("error");
    }
    replies.push_back(std::move(reply));
    co_return Expected<void>{};
  }
  std::vector<Reply> replies;
  int writes = 0;
  int fail_write = -1;
};

std::string random_bytes(std::size_t n) {
  std::mt19937 rng(42);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
}

// Every entry of an archive (zip or raw gzip), with the zip entry's compression.
struct Unpacked {
  std::string name;
  std::string data;
};
std::vector<Unpacked> unpack(const std::string& bytes, bool gzip) {
  struct archive* a = archive_read_new();
  if (gzip) {
    archive_read_support_filter_gzip(a);
    archive_read_support_format_raw(a);
  } else {
    archive_read_support_format_zip(a);
  }
  std::vector<Unpacked> out;
  EXPECT_EQ(archive_read_open_memory(a, bytes.data(), bytes.size()), ARCHIVE_OK);
  struct archive_entry* entry = nullptr;
  while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
    Unpacked u{archive_entry_pathname(entry), {}};
    char buf[8192];
    la_ssize_t n = 0;
    while ((n = archive_read_data(a, buf, sizeof buf)) > 0)
      u.data.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(n, 0) << archive_error_string(a);
    out.push_back(std::move(u));
  }
  archive_read_free(a);
  return out;
}

class GetFileTest : public testing::AsyncTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(avro::initialize_schemas(codecs_));
    std::filesystem::create_directories(root_.path("vtrx/logs"));
    std::filesystem::create_directories(root_.path("vtrx/scripts"));
  }

  std::vector<Reply> get(const std::string& target, const std::string& path, bool archived = false,
                         bool compressed = false) {
    avro::MessageBuilder builder(codecs_);
    auto request = builder.sequence_id("seq")
                       .set_source("cloud")
                       .body_from(kGetFile, {{"streamId", "st"},
                                             {"target", avro::EnumSymbol{target}},
                                             {"path", path},
                                             {"archived", archived},
                                             {"compressed", compressed}})
                       .build();
    EXPECT_TRUE(request);
    avro::Registry registry(codecs_, "VX1");
    registry.register_handler(std::string(kGetFile),
                              [this](avro::MessageContext& c) -> asio::awaitable<void> {
                                co_await handle_get_file(c, sources_);
                              });
    run([&]() -> asio::awaitable<void> {
      (void)co_await registry.handle_request(*request, writer_);
    }());
    return writer_.replies;
  }

  // The parts of a successful transfer, joined; checks the sequence's shape on the way.
  static std::string joined(const std::vector<Reply>& replies) {
    std::string out;
    EXPECT_FALSE(replies.empty());
    for (std::size_t i = 0; i + 1 < replies.size(); ++i) {
      EXPECT_EQ(replies[i].state, avro::SequenceState::partial);
      EXPECT_EQ(replies[i].part.size(),
                i + 2 < replies.size() ? kPartSize : replies[i].part.size());
      out += replies[i].part;
    }
    EXPECT_EQ(replies.back().state, avro::SequenceState::completed_success);
    EXPECT_FALSE(replies.back().has_part);
    EXPECT_EQ(replies.back().error, "");
    return out;
  }

  testing::TempDir root_;
  core::Paths paths_{root_.path()};
  core::ToolRunner tools_;
  LogFileCount log_count_;
  std::string capture_name_;
  FileSources sources_{paths_, tools_, log_count_, [this] { return capture_name_; }};
  avro::Codecs codecs_;
  Recorder writer_;
};

TEST_F(GetFileTest, PlainFilesGoOutInWholeParts) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> parts;
  };
  const Case cases[] = {{10000, {4096, 4096, 1808}}, {0, {}}, {8192, {4096, 4096}}, {1, {1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    writer_.replies.clear();
    const std::string data = random_bytes(c.size);
    testing::write_text(root_.path("f"), data);
    const auto replies = get("NULL", root_.path("f"));
    ASSERT_EQ(replies.size(), c.parts.size() + 1);
    for (std::size_t i = 0; i < c.parts.size(); ++i) EXPECT_EQ(replies[i].part.size(), c.parts[i]);
    EXPECT_EQ(joined(replies), data);
  }
}

TEST_F(GetFileTest, ABigTransferLogsItsFirstPartAndASum) {
  testing::write_text(root_.path("f"), random_bytes(100 * kPartSize + 1));
  log::TestSink logged;
  EXPECT_EQ(joined(get("NULL", root_.path("f"))).size(), 100 * kPartSize + 1);
  const std::string text = logged.text();
  EXPECT_EQ(text.find("Sending part: 4096 bytes\n"), text.rfind("Sending part: "));
  EXPECT_NE(text.find("Sent 101 parts, 409601 bytes\n"), std::string::npos) << text;
}

TEST_F(GetFileTest, FailuresAreOneErrorReply) {
  std::filesystem::create_directories(root_.path("dir"));
  struct Case {
    const char* target;
    std::string path;
    std::string error_start;
  };
  const Case cases[] = {
      {"FILE_RELAY", "", "Unknown request target"},
      {"NULL", root_.path("missing"), "Cannot open file: "},
      {"GATEWAY_PACKET_CAPTURE_LOGS", "", "cannot open file: "},
      // Opens, then fails at the first read: the copy error.
      {"NULL", root_.path("dir"), "read "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    writer_.replies.clear();
    const auto replies = get(c.target, c.path);
    ASSERT_EQ(replies.size(), 1U);
    EXPECT_EQ(replies[0].state, avro::SequenceState::completed_success);
    EXPECT_EQ(replies[0].error.rfind(c.error_start, 0), 0U) << replies[0].error;
  }
}

TEST_F(GetFileTest, WriteFailureMidwayEndsTheSequenceWithTheErrorReply) {
  testing::write_text(root_.path("f"), random_bytes(5 * kPartSize));
  writer_.fail_write = 3;
  const auto replies = get("NULL", root_.path("f"));
  // Two parts, the failed third, then the error reply and nothing after it.
  ASSERT_EQ(replies.size(), 3U);
  EXPECT_EQ(replies[0].state, avro::SequenceState::partial);
  EXPECT_EQ(replies[1].state, avro::SequenceState::partial);
  EXPECT_EQ(replies[2].error, "connection lost");
}

TEST_F(GetFileTest, ArchivesHoldTheFile) {
  const std::string data = random_bytes(3 * 65536 + 17) + std::string(100000, 'a');
  testing::write_text(root_.path("where.bin"), data);
  struct Case {
    bool archived, compressed;
  };
  for (const auto c : {Case{true, true}, Case{true, false}, Case{false, true}}) {
    SCOPED_TRACE(std::to_string(c.archived) + std::to_string(c.compressed));
    writer_.replies.clear();
    const std::string bytes =
        joined(get("NULL", root_.path("where.bin"), c.archived, c.compressed));
    const auto entries = unpack(bytes, !c.archived);
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].data, data);
    if (c.archived) {
      EXPECT_EQ(entries[0].name, "where.bin");
      // Stored: the archive is bigger than the file; Deflate shrinks the run of 'a's.
      EXPECT_EQ(bytes.size() > data.size(), !c.compressed) << bytes.size();
    }
  }
}

TEST_F(GetFileTest, LogsStreamIsScriptOutputThenOldestToNewest) {
  testing::write_text(root_.path("vtrx/scripts/logFunctions.sh"), "#!/bin/sh\necho script\n");
  ::chmod(root_.path("vtrx/scripts/logFunctions.sh").c_str(), 0755);
  testing::write_text(root_.path("vtrx/logs/messages.1"), "one\n");
  testing::write_text(root_.path("vtrx/logs/messages.0"), "zero\n");
  testing::write_text(root_.path("vtrx/logs/messages"), "current\n");
  log_count_.set(2);
  EXPECT_EQ(joined(get("GATEWAY_LOGS", "")), "script\none\nzero\ncurrent\n");
  writer_.replies.clear();
  log_count_.set(0);
  EXPECT_EQ(joined(get("GATEWAY_LOGS", "")), "script\ncurrent\n");
  writer_.replies.clear();
  // A rotated file that is missing reads as empty.
  log_count_.set(3);
  const auto zipped = unpack(joined(get("GATEWAY_LOGS", "", true, true)), false);
  ASSERT_EQ(zipped.size(), 1U);
  EXPECT_EQ(zipped[0].name, "messages.txt");
  EXPECT_EQ(zipped[0].data, "script\none\nzero\ncurrent\n");
}

TEST_F(GetFileTest, CaptureIsDeletedAfterItsTransferWhateverTheOutcome) {
  capture_name_ = "capture.pcap";
  const std::string capture = root_.path("vtrx/logs/capture.pcap");
  testing::write_text(capture, random_bytes(3 * kPartSize));
  EXPECT_EQ(joined(get("GATEWAY_PACKET_CAPTURE_LOGS", "")), random_bytes(3 * kPartSize));
  EXPECT_FALSE(std::filesystem::exists(capture));

  testing::write_text(capture, random_bytes(3 * kPartSize));
  writer_.replies.clear();
  writer_.writes = 0;
  writer_.fail_write = 2;
  const auto replies = get("GATEWAY_PACKET_CAPTURE_LOGS", "");
  ASSERT_FALSE(replies.empty());
  EXPECT_EQ(replies.back().error, "connection lost");
  EXPECT_FALSE(std::filesystem::exists(capture));
}

}  // namespace
}  // namespace vx::files
