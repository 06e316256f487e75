#include "core/concat.hpp"

#include <utility>

namespace vx::core {

Concat::Concat(std::vector<std::unique_ptr<Reader>> readers) : readers_(std::move(readers)) {}

ReadResult Concat::read(std::span<char> buffer) {
  std::size_t total = 0;
  while (total < buffer.size()) {
    auto result = read_some(buffer.subspan(total));
    total += result.count();
    if (result.at_end()) return ReadResult::end(total);
    if (result.error()) return ReadResult::failure(total, *result.error());
  }
  return ReadResult::ok(total);
}

ReadResult Concat::read_some(std::span<char> part) {
  if (pos_ >= readers_.size()) return ReadResult::end();
  auto result = readers_[pos_]->read(part);
  if (!result.at_end()) return result;
  (void)try_close(*readers_[pos_]);  // the source's data is all in; a failed close loses nothing
  ++pos_;
  return ReadResult::ok(result.count());
}

Expected<void> Concat::close() {
  for (; pos_ < readers_.size(); ++pos_) (void)try_close(*readers_[pos_]);
  return {};
}

}  // namespace vx::core
