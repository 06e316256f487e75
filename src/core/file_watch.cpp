#include "core/file_watch.hpp"

#include <unistd.h>

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/spawn.hpp"

namespace vx::core {

struct FileWatch::State {
  State(const asio::any_io_executor& executor, std::string watched)
      : stream(executor), path(std::move(watched)) {}

  void close() {
    boost::system::error_code ignored;
    stream.close(ignored);
    events.close();
    errors.close();
  }

  asio::posix::stream_descriptor stream;
  std::string path;
  Chan<WatchEvent> events{0};
  Chan<Error> errors{1};
  // Whole events only come out of an inotify read; this holds many, names included.
  alignas(inotify_event) std::array<char, 16 * (sizeof(inotify_event) + NAME_MAX + 1)> buffer{};
};

namespace {

std::string system_text(int error) {
  return std::error_code(error, std::system_category()).message();
}

// Change kinds as log lines name them, in a fixed order.
struct Kind {
  std::uint32_t bits;
  const char* name;
};
constexpr std::array kKinds = {
    Kind{IN_CREATE | IN_MOVED_TO, "CREATE"},
    Kind{IN_MODIFY | IN_CLOSE_WRITE, "WRITE"},
    Kind{IN_DELETE | IN_DELETE_SELF, "REMOVE"},
    Kind{IN_MOVED_FROM | IN_MOVE_SELF, "RENAME"},
    Kind{IN_ATTRIB, "CHMOD"},
};

}  // namespace

void go_render(std::string& out, const WatchEvent& event, const GoSpec&) {
  std::string kinds;
  for (const auto& kind : kKinds) {
    if ((event.mask & kind.bits) == 0) continue;
    if (!kinds.empty()) kinds += '|';
    kinds += kind.name;
  }
  out += gofmt("%q: %s", event.name, kinds);
}

Expected<FileWatch> FileWatch::open(const asio::any_io_executor& executor, const std::string& path,
                                    std::uint32_t events) {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return fail("cannot create a file watch: " + system_text(errno));
  if (inotify_add_watch(fd, path.c_str(), events) < 0) {
    const int error = errno;
    ::close(fd);
    return fail(gofmt("cannot watch %s: %s", path, system_text(error)));
  }
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  auto state = std::make_shared<State>(executor, std::move(name));
  boost::system::error_code ec;
  state->stream.assign(fd, ec);
  if (ec) {
    ::close(fd);
    return fail(gofmt("cannot watch %s: %s", path, ec.message()));
  }
  spawn(executor, read_events(state), "file watch");
  return FileWatch(std::move(state));
}

asio::awaitable<void> FileWatch::read_events(std::shared_ptr<State> state) {
  for (;;) {
    boost::system::error_code ec;
    const std::size_t size = co_await state->stream.async_read_some(
        asio::buffer(state->buffer), asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted || !state->stream.is_open()) break;
    if (ec) {
      Error failure(gofmt("cannot read the file watch of %s: %s", state->path, ec.message()));
      state->errors.try_send(failure);
      break;
    }
    for (std::size_t at = 0; at + sizeof(inotify_event) <= size;) {
      inotify_event header{};
      std::memcpy(&header, state->buffer.data() + at, sizeof header);
      const char* name = state->buffer.data() + at + sizeof header;
      at += sizeof header + header.len;
      if ((header.mask & IN_Q_OVERFLOW) != 0) {
        Error overflow(gofmt("file watch of %s overflowed: changes were lost", state->path));
        state->errors.try_send(overflow);
        continue;
      }
      // The kernel's notice that a watch is gone (its file was removed) is not a change.
      constexpr std::uint32_t kNotAChange = IN_IGNORED | IN_ISDIR;
      if ((header.mask & ~kNotAChange) == 0) continue;
      WatchEvent event{state->path, header.mask};
      if (header.len > 0) {
        if (event.name.back() != '/') event.name += '/';
        event.name.append(name, ::strnlen(name, header.len));
      }
      if (!co_await state->events.send(std::move(event))) co_return;
    }
  }
  state->close();
}

FileWatch& FileWatch::operator=(FileWatch&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

FileWatch::~FileWatch() {
  close();
}

Chan<WatchEvent> FileWatch::events() const {
  return state_->events;
}

Chan<Error> FileWatch::errors() const {
  return state_->errors;
}

void FileWatch::close() {
  if (state_) state_->close();
}

}  // namespace vx::core
