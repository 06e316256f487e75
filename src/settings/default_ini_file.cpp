#include "settings/default_ini_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "core/gofmt.hpp"
#include "log/log.hpp"

namespace vx::settings {
namespace {

Error os_error(const char* operation, const std::string& path, int error) {
  return Error(core::gofmt("%s %s: %s", operation, path,
                           std::error_code(error, std::system_category()).message()));
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

void add_default_ini_file(const std::string& path) {
  log::info("Creating the default Ini File");
  // Written aside and renamed into place: an agent stopped half-way leaves no part of a file for
  // the next start to read as settings.
  const std::string temporary = path + "~";
  std::size_t written = 0;
  {
    // "e": close on exec, so that no program the agent runs inherits the file.
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(temporary.c_str(), "we"));
    if (!file) {
      log::error("FAILED to create file: ", os_error("open", path, errno));
      return;
    }
    if (::fchmod(::fileno(file.get()), 0666) != 0) {
      log::error("FAILED to create file: ", os_error("chmod", path, errno));
      ::unlink(temporary.c_str());
      return;
    }
    written = std::fwrite(kDefaultIniContent.data(), 1, kDefaultIniContent.size(), file.get());
    if (written != kDefaultIniContent.size() || std::fflush(file.get()) != 0 ||
        ::fsync(::fileno(file.get())) != 0) {
      log::error("FAILED to write string: ", os_error("write", path, errno));
      ::unlink(temporary.c_str());
      return;
    }
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    log::error("FAILED to create file: ", os_error("rename", path, errno));
    ::unlink(temporary.c_str());
    return;
  }
  log::debug("Number of bytes written to file: ", written);
}

Expected<std::shared_ptr<IniFile>> read_ini_file(IniFiles& files, const std::string& path) {
  auto file = files.open(path);
  if (file) return file;
  log::warningf("INI file not found - adding default file: %v", file.error());
  add_default_ini_file(path);
  file = files.open(path);
  if (file) return file;
  log::error("FAILED to add and read INI file err: ", file.error());
  return fail(core::gofmt("FAILED to add and read INI file err: %v", file.error()));
}

}  // namespace vx::settings
