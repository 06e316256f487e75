#pragma once
// One stream made of several, read one after the other.
//
// read() fills the whole buffer across sources unless input ends or a source fails; a source is
// closed as soon as it reaches its end. A source's error ends the read with the bytes gathered so
// far, and the next read() goes on with that same source. Only ever moves forward.
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "core/reader.hpp"

namespace vx::core {

class Concat final : public Reader, public Closer {
 public:
  explicit Concat(std::vector<std::unique_ptr<Reader>> readers);

  ReadResult read(std::span<char> buffer) override;
  // Closes the sources not yet finished, ignoring their results; never fails.
  Expected<void> close() override;

 private:
  ReadResult read_some(std::span<char> part);

  std::vector<std::unique_ptr<Reader>> readers_;
  std::size_t pos_ = 0;
};

}  // namespace vx::core
