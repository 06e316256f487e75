#include "term/terminal.hpp"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "core/gofmt.hpp"
#include "core/unique_fd.hpp"

namespace vx::term {

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

std::string errno_text(int error) {
  return std::strerror(error);
}

class PtyTerminal final : public Terminal {
 public:
  PtyTerminal(asio::posix::stream_descriptor master, core::Child child)
      : master_(std::move(master)), child_(std::move(child)) {}

  void close() override {
    child_.kill_group(SIGKILL);
    boost::system::error_code ignored;
    master_.close(ignored);
  }

  asio::awaitable<Expected<std::string>> read(std::size_t max) override {
    std::string bytes(max, '\0');
    auto [ec, n] = co_await master_.async_read_some(asio::buffer(bytes), kAwait);
    if (ec) co_return fail(ec.message());
    bytes.resize(n);
    co_return bytes;
  }

  Expected<void> set_size(std::uint16_t columns, std::uint16_t rows) override {
    const winsize size{rows, columns, 0, 0};
    if (!master_.is_open() || ::ioctl(master_.native_handle(), TIOCSWINSZ, &size) != 0) {
      return fail(
          core::gofmt("set terminal size: %s", errno_text(master_.is_open() ? errno : EBADF)));
    }
    return {};
  }

  asio::awaitable<Expected<core::ExitStatus>> wait() override { return child_.wait(); }

  asio::awaitable<Expected<void>> write(std::string bytes) override {
    // A key or a pasted line mostly fits at once. Written here, it spares the loop a pass: an
    // asynchronous write completes through the loop even when the descriptor took it all.
    auto done = write_now(bytes);
    if (!done) co_return tl::unexpected(done.error());
    if (*done == bytes.size()) co_return Expected<void>();
    auto [ec, n] = co_await asio::async_write(
        master_, asio::buffer(bytes.data() + *done, bytes.size() - *done), kAwait);
    if (ec) co_return fail(ec.message());
    co_return Expected<void>();
  }

  Expected<std::size_t> write_now(std::string_view bytes) override {
    if (!master_.is_open()) return fail(errno_text(EBADF));
    const auto n = ::write(master_.native_handle(), bytes.data(), bytes.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return std::size_t{0};
    return fail(errno_text(errno));
  }

 private:
  asio::posix::stream_descriptor master_;
  core::Child child_;
};

}  // namespace

Expected<std::shared_ptr<Terminal>> start_terminal(const asio::any_io_executor& executor,
                                                   const TerminalSpec& spec) {
  int master_fd = -1;
  int slave_fd = -1;
  winsize size{spec.rows, spec.columns, 0, 0};
  if (::openpty(&master_fd, &slave_fd, nullptr, nullptr, &size) != 0) {
    return fail(core::gofmt("open pseudo-terminal: %s", errno_text(errno)));
  }
  asio::posix::stream_descriptor master(executor);
  boost::system::error_code ec;
  master.assign(master_fd, ec);
  if (ec) {
    ::close(master_fd);
    ::close(slave_fd);
    return fail(core::gofmt("open pseudo-terminal: %s", ec.message()));
  }
  // The slave side belongs to the program alone: once it has started, ours is closed, so that
  // the master reports the end when the program's session is gone.
  const core::UniqueFd slave(slave_fd);
  // No other child of the agent may inherit either side.
  ::fcntl(master_fd, F_SETFD, FD_CLOEXEC);
  // Writes are tried directly first, and must never block the loop.
  ::fcntl(master_fd, F_SETFL, ::fcntl(master_fd, F_GETFL) | O_NONBLOCK);
  ::fcntl(slave.get(), F_SETFD, FD_CLOEXEC);

  core::ChildOptions options;
  options.env = spec.env;
  options.inherit_env = false;
  auto child = core::start_on_terminal(executor, spec.program, spec.args, slave.get(), options);
  if (!child) return tl::unexpected(child.error());
  return std::shared_ptr<Terminal>(
      std::make_shared<PtyTerminal>(std::move(master), std::move(*child)));
}

}  // namespace vx::term
