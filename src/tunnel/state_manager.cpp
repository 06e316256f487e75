#include "tunnel/state_manager.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "core/file_reader.hpp"
#include "core/gofmt.hpp"
#include "core/unique_fd.hpp"
#include "tunnel/state_json.hpp"

namespace vx::tunnel {
namespace {

// A few tunnels take a few hundred bytes.
constexpr std::size_t kStateFileLimit = std::size_t{64} * 1024;

std::string os_text(const char* operation, const std::string& path, int error) {
  return core::gofmt("%s %s: %s", operation, path,
                     std::error_code(error, std::system_category()).message());
}

Expected<void> write_all(int fd, std::string_view text, const std::string& path) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_text("write", path, errno));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Blocks on the disk.
Expected<void> store(const std::string& path, const State& state) {
  const std::string temporary = path + "~";
  core::UniqueFd file(::open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) {
    return fail(core::gofmt("cannot create temporary file: %s", os_text("open", temporary, errno)));
  }
  if (auto written = write_all(file.get(), encode_state(state), temporary); !written) {
    return fail(core::gofmt("unable to encode state: %v", written.error()));
  }
  if (::fsync(file.get()) != 0) {
    return fail(core::gofmt("unable to sync file: %s", os_text("sync", temporary, errno)));
  }
  if (file.close() != 0) {
    return fail(core::gofmt("unable to close file: %s", os_text("close", temporary, errno)));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    return fail(core::gofmt("unable to perform atomic rename: %s", os_text("rename", path, errno)));
  }
  return {};
}

Expected<State> load(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) return State{};
  auto text = core::read_file(path, kStateFileLimit);
  if (!text) return fail(core::gofmt("unable to open state file: %v", text.error()));
  auto state = decode_state(*text);
  if (!state) return fail(core::gofmt("unable to decode state file: %v", state.error()));
  return state;
}

}  // namespace

asio::awaitable<Expected<State>> FileStateManager::load_state() {
  co_return co_await core::offload(pool_, [path = path_] { return load(path); });
}

asio::awaitable<Expected<void>> FileStateManager::save_state(State state) {
  co_return co_await core::offload(
      pool_, [path = path_, state = std::move(state)] { return store(path, state); });
}

}  // namespace vx::tunnel
