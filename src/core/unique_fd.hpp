#pragma once
// Owns one file descriptor and closes it on every exit.
#include <unistd.h>

#include <utility>

namespace vx::core {

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  // Negative when the descriptor could not be had, or after close().
  int get() const { return fd_; }
  // Closes now, so that a failure to close can be seen. The descriptor is gone whatever close()
  // reports: retrying could close a number reused meanwhile.
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

}  // namespace vx::core
