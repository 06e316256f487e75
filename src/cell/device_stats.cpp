#include "cell/device_stats.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>

#include "log/log.hpp"

namespace vx::cell {

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }

 private:
  int fd_;
};

std::string errno_text() {
  return std::strerror(errno);
}

// Maps the block, but never past the end of the file: touching a mapped page that lies wholly
// beyond it would kill the agent with SIGBUS. An empty file maps nothing.
std::span<std::uint8_t> map_block(int fd, const std::string& path) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    log::errorf("Could not read file %v: %v", path, errno_text());
    return {};
  }
  const auto length =
      std::min(static_cast<std::size_t>(std::max<off_t>(status.st_size, 0)), kSharedStatBlockSize);
  if (length == 0) return {};
  void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    log::errorf("Could not read file %v: %v", path, errno_text());
    return {};
  }
  return {static_cast<std::uint8_t*>(mapped), length};
}

}  // namespace

SharedStat get_device_stats(const std::string& path) {
  const FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (file.get() < 0) log::errorf("Could not access file %v: %v", path, errno_text());
  const auto block = file.get() < 0 ? std::span<std::uint8_t>() : map_block(file.get(), path);

  SharedStat stat;
  if (auto decoded = decode_shared_stat(block)) {
    stat = *decoded;
  } else {
    log::errorf("Could not parse data: %v", decoded.error());
  }
  if (!block.empty() && ::munmap(block.data(), block.size()) != 0) {
    log::errorf("Could not unmap file %v: %v", path, errno_text());
  }
  return stat;
}

}  // namespace vx::cell
