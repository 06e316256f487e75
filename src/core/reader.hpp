#pragma once
// Synchronous byte streams, read by one task at a time.
//
// A Reader fills the front of a buffer and says what happened next: nothing worth telling, end
// of input, or an error. Bytes come with that news: a read may return data together with end of
// input or an error, and the caller uses the data first. A stream that holds a resource also
// implements Closer; try_close() closes whatever can be closed.
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "core/error.hpp"

namespace vx::core {

class ReadResult {
 public:
  static ReadResult ok(std::size_t count) { return {count, false, std::nullopt}; }
  static ReadResult end(std::size_t count = 0) { return {count, true, std::nullopt}; }
  static ReadResult failure(std::size_t count, Error error) {
    return {count, false, std::move(error)};
  }

  // Bytes placed at the front of the buffer.
  std::size_t count() const { return count_; }
  bool at_end() const { return end_; }
  // Set when the read failed; never together with at_end().
  const std::optional<Error>& error() const { return error_; }

  bool operator==(const ReadResult&) const = default;

 private:
  ReadResult(std::size_t count, bool end, std::optional<Error> error)
      : count_(count), end_(end), error_(std::move(error)) {}

  std::size_t count_;
  bool end_;
  std::optional<Error> error_;
};

class Reader {
 public:
  virtual ~Reader() = default;
  virtual ReadResult read(std::span<char> buffer) = 0;
};

class Closer {
 public:
  virtual ~Closer() = default;
  virtual Expected<void> close() = 0;
};

// Closes `reader` if it is also a Closer; otherwise there is nothing to do and nothing fails.
Expected<void> try_close(Reader& reader);

// Makes a Reader on demand, for sources that should stay closed until they are needed.
class Opener {
 public:
  virtual ~Opener() = default;
  virtual Expected<std::unique_ptr<Reader>> open() = 0;
};

}  // namespace vx::core
