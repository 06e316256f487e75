#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/concat.hpp"
#include "core/file_reader.hpp"
#include "core/lazy_reader.hpp"
#include "core/reader.hpp"

namespace vx::core {

void PrintTo(const ReadResult& r, std::ostream* os) {
  *os << "{count " << r.count();
  if (r.at_end()) *os << ", end of input";
  if (r.error()) *os << ", error \"" << r.error()->message() << '"';
  *os << '}';
}

namespace {

// The error text of a close, or none; tl::expected<void> cannot be compared.
std::optional<std::string> failure_of(const Expected<void>& result) {
  if (result) return std::nullopt;
  return result.error().message();
}

// What a source did, kept outside it so that tests can look after the source is gone.
struct SourceLog {
  int reads = 0;
  int closes = 0;
  int opens = 0;
};

// Serves `data` in chunks of at most `chunk` bytes, with end of input on the read that takes the
// last bytes (as many streams do). `fail_at` makes the read starting at that offset fail once.
class FakeSource : public Reader, public Closer {
 public:
  FakeSource(std::string data, SourceLog& log, std::size_t chunk = 1024,
             std::optional<std::size_t> fail_at = std::nullopt,
             std::optional<std::string> close_error = std::nullopt)
      : data_(std::move(data)),
        log_(log),
        chunk_(chunk),
        fail_at_(fail_at),
        close_error_(std::move(close_error)) {}

  ReadResult read(std::span<char> buffer) override {
    ++log_.reads;
    if (fail_at_ == offset_) {
      fail_at_.reset();
      return ReadResult::failure(0, Error("disk on fire"));
    }
    const auto n = std::min({buffer.size(), chunk_, data_.size() - offset_});
    std::copy_n(data_.data() + offset_, n, buffer.data());
    offset_ += n;
    return offset_ == data_.size() ? ReadResult::end(n) : ReadResult::ok(n);
  }

  Expected<void> close() override {
    ++log_.closes;
    if (close_error_) return fail(*close_error_);
    return {};
  }

 private:
  std::string data_;
  SourceLog& log_;
  std::size_t chunk_;
  std::size_t offset_ = 0;
  std::optional<std::size_t> fail_at_;
  std::optional<std::string> close_error_;
};

// Cannot be closed: try_close must leave it alone.
class PlainSource : public Reader {
 public:
  explicit PlainSource(std::string data) : data_(std::move(data)) {}
  ReadResult read(std::span<char> buffer) override {
    const auto n = std::min(buffer.size(), data_.size());
    std::copy_n(data_.data(), n, buffer.data());
    data_.erase(0, n);
    return n == 0 ? ReadResult::end() : ReadResult::ok(n);
  }

 private:
  std::string data_;
};

// Fails the first `failures` opens, then opens a FakeSource of `data`.
class FakeOpener : public Opener {
 public:
  FakeOpener(std::string data, SourceLog& log, int failures = 0,
             std::optional<std::string> close_error = std::nullopt)
      : data_(std::move(data)),
        log_(log),
        failures_(failures),
        close_error_(std::move(close_error)) {}

  Expected<std::unique_ptr<Reader>> open() override {
    ++log_.opens;
    if (failures_ > 0) {
      --failures_;
      return fail("open /var/log/messages.1: no such file or directory");
    }
    return std::make_unique<FakeSource>(data_, log_, 1024, std::nullopt, close_error_);
  }

 private:
  std::string data_;
  SourceLog& log_;
  int failures_;
  std::optional<std::string> close_error_;
};

// Reads `r` through a buffer of `size` bytes until end of input or an error; returns the text.
std::string drain(Reader& r, std::size_t size) {
  std::string out;
  std::vector<char> buffer(size);
  for (;;) {
    auto result = r.read(buffer);
    out.append(buffer.data(), result.count());
    if (result.at_end()) return out;
    if (result.error()) {
      ADD_FAILURE() << "unexpected error " << result.error()->message();
      return out;
    }
  }
}

TEST(LazyReader, ReadsTheSourceThenReportsEndOnTheFollowingCall) {
  SourceLog log;
  LazyReader lazy(std::make_unique<FakeOpener>("hello", log));
  EXPECT_EQ(log.opens, 0) << "nothing opens before the first read";

  char buffer[16];
  EXPECT_EQ(lazy.read(buffer), ReadResult::ok(5));
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(log.closes, 1) << "the source is closed as soon as it ends";
  EXPECT_EQ(lazy.read(buffer), ReadResult::end());
  EXPECT_EQ(failure_of(lazy.close()), std::nullopt);
  EXPECT_EQ(log.opens, 1);
  EXPECT_EQ(log.closes, 1);
}

TEST(LazyReader, OpenerFailureIsReturnedAndRetried) {
  SourceLog log;
  LazyReader lazy(std::make_unique<FakeOpener>("abc", log, /*failures=*/1));
  char buffer[8];
  EXPECT_EQ(lazy.read(buffer),
            ReadResult::failure(0, Error("open /var/log/messages.1: no such file or directory")));
  EXPECT_EQ(lazy.read(buffer), ReadResult::ok(3));
  EXPECT_EQ(log.opens, 2);
}

TEST(LazyReader, ClosedBeforeReadingNeverOpens) {
  SourceLog log;
  LazyReader lazy(std::make_unique<FakeOpener>("abc", log));
  EXPECT_TRUE(lazy.close());
  char buffer[8];
  EXPECT_EQ(lazy.read(buffer), ReadResult::end());
  EXPECT_EQ(log.opens, 0);
}

TEST(LazyReader, CloseErrorsReachTheCaller) {
  SourceLog log;
  char buffer[8];
  {
    LazyReader at_end(std::make_unique<FakeOpener>("abc", log, 0, "close failed"));
    EXPECT_EQ(at_end.read(buffer), ReadResult::failure(3, Error("close failed")))
        << "the last bytes still count";
    EXPECT_EQ(at_end.read(buffer), ReadResult::end());
  }
  {
    LazyReader midway(std::make_unique<FakeOpener>("abcdefghijk", log, 0, "close failed"));
    EXPECT_EQ(midway.read(buffer), ReadResult::ok(8));
    EXPECT_EQ(failure_of(midway.close()), "close failed");
    EXPECT_EQ(failure_of(midway.close()), std::nullopt) << "closed stays closed";
  }
  EXPECT_EQ(log.closes, 2);
}

TEST(LazyReader, ReadErrorLeavesTheSourceOpen) {
  SourceLog log;
  class FailingOnceOpener : public Opener {
   public:
    explicit FailingOnceOpener(SourceLog& l) : log_(l) {}
    Expected<std::unique_ptr<Reader>> open() override {
      return std::make_unique<FakeSource>("abcdef", log_, 3, /*fail_at=*/3);
    }

   private:
    SourceLog& log_;
  };
  LazyReader lazy(std::make_unique<FailingOnceOpener>(log));
  char buffer[8];
  EXPECT_EQ(lazy.read(buffer), ReadResult::ok(3));
  EXPECT_EQ(lazy.read(buffer), ReadResult::failure(0, Error("disk on fire")));
  EXPECT_EQ(lazy.read(buffer), ReadResult::ok(3));
  EXPECT_EQ(lazy.read(buffer), ReadResult::end());
  EXPECT_EQ(log.closes, 1);
}

std::vector<std::unique_ptr<Reader>> sources(SourceLog& log, std::vector<std::string> texts) {
  std::vector<std::unique_ptr<Reader>> out;
  for (auto& text : texts) out.push_back(std::make_unique<FakeSource>(std::move(text), log));
  return out;
}

TEST(Concat, FillsTheBufferAcrossSources) {
  struct Case {
    std::size_t buffer;
    std::vector<ReadResult> reads;
  };
  const Case cases[] = {
      {100, {ReadResult::end(15), ReadResult::end()}},
      {12, {ReadResult::ok(12), ReadResult::end(3), ReadResult::end()}},
      {15, {ReadResult::ok(15), ReadResult::end()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buffer);
    SourceLog log;
    Concat concat(sources(log, {"0123456789", "abcde"}));
    std::vector<char> buffer(c.buffer);
    std::string text;
    for (const auto& expected : c.reads) {
      auto got = concat.read(buffer);
      EXPECT_EQ(got, expected);
      text.append(buffer.data(), got.count());
    }
    EXPECT_EQ(text, "0123456789abcde");
    EXPECT_EQ(log.closes, 2) << "each source is closed once, when it ends";
  }
}

TEST(Concat, EmptyListAndEmptyBuffer) {
  SourceLog log;
  Concat none(sources(log, {}));
  char buffer[4];
  EXPECT_EQ(none.read(buffer), ReadResult::end());

  Concat some(sources(log, {"abc"}));
  EXPECT_EQ(some.read(std::span<char>()), ReadResult::ok(0));
  EXPECT_EQ(log.reads, 0);
}

TEST(Concat, SourceErrorStopsTheReadAndTheNextReadGoesOn) {
  SourceLog log;
  std::vector<std::unique_ptr<Reader>> list;
  list.push_back(std::make_unique<FakeSource>("0123", log));
  list.push_back(std::make_unique<FakeSource>("abcdef", log, 2, /*fail_at=*/2));
  Concat concat(std::move(list));
  char buffer[100];
  EXPECT_EQ(concat.read(buffer), ReadResult::failure(6, Error("disk on fire")));
  EXPECT_EQ(std::string(buffer, 6), "0123ab");
  EXPECT_EQ(concat.read(buffer), ReadResult::end(4));
  EXPECT_EQ(std::string(buffer, 4), "cdef");
}

TEST(Concat, CloseClosesOnlyTheSourcesNotYetFinished) {
  SourceLog finished;
  SourceLog pending;
  std::vector<std::unique_ptr<Reader>> list;
  list.push_back(std::make_unique<FakeSource>("ab", finished));
  list.push_back(std::make_unique<PlainSource>("cd"));
  list.push_back(std::make_unique<FakeSource>("ef", pending, 1024, std::nullopt, "close failed"));
  Concat concat(std::move(list));
  char buffer[3];
  EXPECT_EQ(concat.read(buffer), ReadResult::ok(3));
  EXPECT_EQ(finished.closes, 1);

  EXPECT_EQ(failure_of(concat.close()), std::nullopt) << "source close errors are ignored";
  EXPECT_EQ(pending.closes, 1);
  EXPECT_EQ(finished.closes, 1);
  EXPECT_EQ(concat.read(buffer), ReadResult::end());
  EXPECT_TRUE(concat.close());
  EXPECT_EQ(pending.closes, 1);
}

class FileReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> serial{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("vx-readers-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& content) {
    const auto path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(FileReaderTest, ReadsTheWholeFileThenEnd) {
  const std::string content(10000, 'x');
  auto reader = FileReader::open(write("log", content + "end"));
  ASSERT_TRUE(reader);
  EXPECT_EQ(drain(**reader, 4096), content + "end");
  EXPECT_TRUE((*reader)->close());
  EXPECT_EQ(failure_of((*reader)->close()),
            "close " + (dir_ / "log").string() + ": file already closed");
}

TEST_F(FileReaderTest, FailuresNameTheFile) {
  const auto missing = (dir_ / "missing").string();
  auto absent = FileReader::open(missing);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().message(), "open " + missing + ": No such file or directory");

  auto directory = FileReader::open(dir_.string());
  ASSERT_TRUE(directory);
  char buffer[8];
  EXPECT_EQ((*directory)->read(buffer),
            ReadResult::failure(0, Error("read " + dir_.string() + ": Is a directory")));
}

// Whatever anyone left at a path, what is read into memory stays within the limit, and opening
// does not wait for a FIFO's writer.
TEST_F(FileReaderTest, ReadFileTakesTheWholeFileOnlyUpToItsLimit) {
  constexpr std::size_t kLimit = 16;
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string name;
    std::string path;
    Expected<std::string> read;
  };
  const std::vector<Case> cases = {
      {"empty", write("empty", ""), ""},
      {"at the limit", write("full", std::string(kLimit, 'a')), std::string(kLimit, 'a')},
      {"one byte over", write("over", std::string(kLimit + 1, 'a')),
       fail("read " + (dir_ / "over").string() + ": file larger than 16 bytes")},
      {"endless", "/dev/zero", fail("read /dev/zero: file larger than 16 bytes")},
      {"fifo without a writer", fifo, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_file(c.path, kLimit), c.read);
  }
}

TEST_F(FileReaderTest, ReadFileTailKeepsTheLastWholeLinesWithinItsLimit) {
  constexpr std::size_t kLimit = 16;
  struct Case {
    std::string name;
    std::string content;
    std::string tail;
  };
  const std::vector<Case> cases = {
      {"short", "one\ntwo\n", "one\ntwo\n"},
      {"at the limit", "0123456789abcde\n", "0123456789abcde\n"},
      {"longer", "first line\nsecond\nthird\nfourth\n", "third\nfourth\n"},
      {"cut on a line feed", "xxxxxxxxxxxxxxxxxxxx\n0123456789abcde\n", "0123456789abcde\n"},
      {"no whole line", std::string(100, 'x') + "\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_file_tail(write("log", c.content), kLimit), c.tail);
  }
  EXPECT_EQ(read_file_tail("/dev/zero", kLimit), std::string(kLimit, '\0'));
  const auto missing = (dir_ / "missing").string();
  EXPECT_EQ(read_file_tail(missing, kLimit),
            Expected<std::string>(fail("open " + missing + ": No such file or directory")));
}

// The log files of a transfer: opened one at a time, each only when reading reaches it.
TEST_F(FileReaderTest, ConcatOfLazyFilesOpensEachWhenReached) {
  class FileOpener : public Opener {
   public:
    FileOpener(std::string path, int& opens) : path_(std::move(path)), opens_(opens) {}
    Expected<std::unique_ptr<Reader>> open() override {
      ++opens_;
      return FileReader::open(path_);
    }

   private:
    std::string path_;
    int& opens_;
  };
  int opens = 0;
  std::vector<std::unique_ptr<Reader>> list;
  list.push_back(std::make_unique<PlainSource>("script output\n"));
  for (const auto* name : {"messages.1", "messages"}) {
    list.push_back(std::make_unique<LazyReader>(
        std::make_unique<FileOpener>(write(name, std::string(name) + "\n"), opens)));
  }
  Concat concat(std::move(list));
  char buffer[14];
  EXPECT_EQ(concat.read(buffer), ReadResult::ok(14));
  EXPECT_EQ(opens, 0);
  EXPECT_EQ(drain(concat, 5), "messages.1\nmessages\n");
  EXPECT_EQ(opens, 2);
}

}  // namespace
}  // namespace vx::core
