#include "core/lazy_reader.hpp"

#include <utility>

namespace vx::core {

LazyReader::LazyReader(std::unique_ptr<Opener> opener) : opener_(std::move(opener)) {}

ReadResult LazyReader::read(std::span<char> buffer) {
  if (state_ == State::not_opened) {
    auto opened = opener_->open();
    if (!opened) return ReadResult::failure(0, std::move(opened).error());
    reader_ = std::move(*opened);
    state_ = State::open;
  }
  if (state_ != State::open) return ReadResult::end();
  auto result = reader_->read(buffer);
  if (!result.at_end()) return result;
  auto closed = close();
  if (!closed) return ReadResult::failure(result.count(), std::move(closed).error());
  return ReadResult::ok(result.count());
}

Expected<void> LazyReader::close() {
  const auto was = std::exchange(state_, State::closed);
  if (was != State::open) return {};
  auto closed = try_close(*reader_);
  reader_.reset();
  return closed;
}

}  // namespace vx::core
