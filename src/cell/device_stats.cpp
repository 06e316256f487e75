#include "cell/device_stats.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/unique_fd.hpp"
#include "log/log.hpp"

namespace vx::cell {

namespace {

using Block = std::array<std::uint8_t, kSharedStatBlockSize>;

std::string errno_text() {
  return std::strerror(errno);
}

// Copies the block out of the file with pread, never through a mapping: the gateway may truncate
// the file at any moment, and touching a mapped page past its new end would kill the agent with
// SIGBUS. A file shorter than the block gives what it holds.
std::span<const std::uint8_t> read_block(int fd, const std::string& path, Block& block) {
  std::size_t filled = 0;
  while (filled < block.size()) {
    const ssize_t n =
        ::pread(fd, block.data() + filled, block.size() - filled, static_cast<off_t>(filled));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      log::errorf("Could not read file %v: %v", path, errno_text());
      return {};
    }
    filled += static_cast<std::size_t>(n);
  }
  return std::span(block).first(filled);
}

}  // namespace

SharedStat get_device_stats(const std::string& path) {
  const core::UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (file.get() < 0) log::errorf("Could not access file %v: %v", path, errno_text());
  Block copy{};
  const auto block =
      file.get() < 0 ? std::span<const std::uint8_t>() : read_block(file.get(), path, copy);

  SharedStat stat;
  if (auto decoded = decode_shared_stat(block)) {
    stat = *decoded;
  } else {
    log::errorf("Could not parse data: %v", decoded.error());
  }
  return stat;
}

}  // namespace vx::cell
