// The agent's settings file, loaded the way start-up and the change watch load it: from the file
// itself, so the size limit and the read are part of what is fuzzed.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/unique_fd.hpp"
#include "settings/file_details.hpp"

namespace {

// One scratch file per fuzzing process, in memory where the machine has a tmpfs; removed when
// the process ends normally.
class ScratchFile {
 public:
  ScratchFile() {
    const std::filesystem::path shm = "/dev/shm";
    const auto dir =
        std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
    path_ = (dir / "vx-fuzz-settings.XXXXXX").string();
    const int fd = ::mkstemp(path_.data());
    if (fd < 0) std::abort();
    ::close(fd);
  }
  ~ScratchFile() { ::unlink(path_.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const vx::core::UniqueFd file(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (file.get() < 0) std::abort();
  while (size > 0) {
    const auto written = ::write(file.get(), data, size);
    if (written <= 0) std::abort();
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchFile scratch;
  write_file(scratch.path(), data, size);
  vx::settings::FileDetails details(scratch.path());
  if (details.load()) (void)details.read_key("Stats", "StatsFrequency", "300");
  return 0;
}
