#include "core/file_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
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
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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

Expected<void> FileReader::read_up_to(std::size_t count, std::string& text) {
  const std::size_t start = text.size();
  text.resize(start + count);
  std::size_t filled = 0;
  while (filled < count) {
    const auto result = read(std::span(text.data() + start + filled, count - filled));
    filled += result.count();
    if (result.error()) {
      text.resize(start);
      return tl::unexpected(*result.error());
    }
    if (result.at_end()) break;
  }
  text.resize(start + filled);
  return {};
}

Expected<std::string> FileReader::read_rest(std::size_t limit) {
  // One byte past the limit tells a file of exactly `limit` bytes from a longer one.
  std::string text;
  if (auto read = read_up_to(limit + 1, text); !read) return tl::unexpected(read.error());
  if (text.size() > limit) {
    return tl::unexpected(file_error("read", name_, gofmt("file larger than %d bytes", limit)));
  }
  return text;
}

Expected<std::string> FileReader::read_tail(std::size_t limit) {
  if (fd_ < 0) return tl::unexpected(file_error("read", name_, kAlreadyClosed));
  struct stat status {};
  if (::fstat(fd_, &status) != 0) {
    return tl::unexpected(file_error("read", name_, std::strerror(errno)));
  }
  const bool cut = S_ISREG(status.st_mode) && static_cast<std::size_t>(status.st_size) > limit;
  // With a cut, the byte before the kept ones is read too: a line feed there means the kept part
  // already begins with a whole line.
  const std::size_t count = cut ? limit + 1 : limit;
  if (cut && ::lseek(fd_, status.st_size - static_cast<off_t>(count), SEEK_SET) < 0) {
    return tl::unexpected(file_error("read", name_, std::strerror(errno)));
  }
  std::string text;
  if (auto read = read_up_to(count, text); !read) return tl::unexpected(read.error());
  if (cut) {
    const auto line_end = text.find('\n');
    text.erase(0, line_end == std::string::npos ? text.size() : line_end + 1);
  }
  return text;
}

Expected<std::string> read_file(const std::string& path, std::size_t limit) {
  return FileReader::open(path).and_then(
      [limit](const std::unique_ptr<FileReader>& file) { return file->read_rest(limit); });
}

Expected<std::string> read_file_tail(const std::string& path, std::size_t limit) {
  return FileReader::open(path).and_then(
      [limit](const std::unique_ptr<FileReader>& file) { return file->read_tail(limit); });
}

}  // namespace vx::core
