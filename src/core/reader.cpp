#include "core/reader.hpp"

namespace vx::core {

Expected<void> try_close(Reader& reader) {
  if (auto* closer = dynamic_cast<Closer*>(&reader)) return closer->close();
  return {};
}

}  // namespace vx::core
