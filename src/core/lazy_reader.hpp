#pragma once
// A stream that opens its source on the first read, so that a list of sources holds at most the
// one being read open.
//
// An opener failure is returned by read() and retried by the next read(). When the source reports
// end of input, the source is closed at once and read() returns the last bytes with the close's
// result; the end of input itself is reported by the following read(). Closing before the first
// read never opens the source. Not opened, open, closed: never back.
#include <memory>
#include <span>

#include "core/reader.hpp"

namespace vx::core {

class LazyReader final : public Reader, public Closer {
 public:
  explicit LazyReader(std::unique_ptr<Opener> opener);

  ReadResult read(std::span<char> buffer) override;
  // Returns the source's close result when it was open; idempotent.
  Expected<void> close() override;

 private:
  enum class State { not_opened, open, closed };

  State state_ = State::not_opened;
  std::unique_ptr<Opener> opener_;
  std::unique_ptr<Reader> reader_;
};

}  // namespace vx::core
