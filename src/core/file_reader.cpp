#include "core/file_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/gofmt.hpp"

namespace vx::core {

namespace {

constexpr const char* kAlreadyClosed = "file already closed";

Error file_error(const char* operation, const std::string& name, const std::string& reason) {
  return Error(gofmt("%s %s: %s", operation, name, reason));
}

}  // namespace

Expected<std::unique_ptr<FileReader>> FileReader::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(file_error("open", path, std::strerror(errno)));
  return std::make_unique<FileReader>(fd, path);
}

FileReader::FileReader(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

ReadResult FileReader::read(std::span<char> buffer) {
  if (fd_ < 0) return ReadResult::failure(0, file_error("read", name_, kAlreadyClosed));
  // An empty buffer would read as 0 bytes, which must not pass for the end of the file.
  if (buffer.empty()) return ReadResult::ok(0);
  ssize_t n = 0;
  do {
    n = ::read(fd_, buffer.data(), buffer.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return ReadResult::failure(0, file_error("read", name_, std::strerror(errno)));
  if (n == 0) return ReadResult::end();
  return ReadResult::ok(static_cast<std::size_t>(n));
}

Expected<void> FileReader::close() {
  if (fd_ < 0) return tl::unexpected(file_error("close", name_, kAlreadyClosed));
  // The descriptor is gone whatever close() reports; retrying could close a reused number.
  const int rc = ::close(std::exchange(fd_, -1));
  if (rc < 0) return tl::unexpected(file_error("close", name_, std::strerror(errno)));
  return {};
}

}  // namespace vx::core
