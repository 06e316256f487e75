#include "files/archive_library.hpp"

#include <dlfcn.h>

#include <mutex>
#include <optional>
#include <string>

namespace vx::files {
namespace {

// The shared library of libarchive 3, the ABI <archive.h> declares.
static_assert(ARCHIVE_VERSION_NUMBER / 1000000 == 3);
constexpr const char* kLibarchive = "libarchive.so.13";

std::string loader_error() {
  const char* text = ::dlerror();
  return text != nullptr ? text : "unknown dynamic loader error";
}

// Notes the first function not found in `missing`.
template <class Function>
void resolve(void* handle, const char* name, Function& function, std::string& missing) {
  function = reinterpret_cast<Function>(::dlsym(handle, name));
  if (function == nullptr && missing.empty()) missing = name;
}

}  // namespace

Expected<ArchiveLibrary> load_archive_library(const char* file) {
  void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return fail(loader_error());
  ArchiveLibrary lib;
  std::string missing;
  resolve(handle, "archive_write_new", lib.archive_write_new, missing);
  resolve(handle, "archive_write_free", lib.archive_write_free, missing);
  resolve(handle, "archive_write_set_format_zip", lib.archive_write_set_format_zip, missing);
  resolve(handle, "archive_write_set_format_raw", lib.archive_write_set_format_raw, missing);
  resolve(handle, "archive_write_add_filter_gzip", lib.archive_write_add_filter_gzip, missing);
  resolve(handle, "archive_write_set_options", lib.archive_write_set_options, missing);
  resolve(handle, "archive_write_set_bytes_per_block", lib.archive_write_set_bytes_per_block,
          missing);
  resolve(handle, "archive_write_set_bytes_in_last_block",
          lib.archive_write_set_bytes_in_last_block, missing);
  resolve(handle, "archive_write_open2", lib.archive_write_open2, missing);
  resolve(handle, "archive_write_header", lib.archive_write_header, missing);
  resolve(handle, "archive_write_data", lib.archive_write_data, missing);
  resolve(handle, "archive_write_close", lib.archive_write_close, missing);
  resolve(handle, "archive_error_string", lib.archive_error_string, missing);
  resolve(handle, "archive_entry_new", lib.archive_entry_new, missing);
  resolve(handle, "archive_entry_free", lib.archive_entry_free, missing);
  resolve(handle, "archive_entry_set_pathname", lib.archive_entry_set_pathname, missing);
  resolve(handle, "archive_entry_set_filetype", lib.archive_entry_set_filetype, missing);
  resolve(handle, "archive_entry_set_perm", lib.archive_entry_set_perm, missing);
  resolve(handle, "archive_entry_set_mtime", lib.archive_entry_set_mtime, missing);
  if (!missing.empty()) {
    ::dlclose(handle);
    return fail(std::string(file) + ": no function " + missing);
  }
  return lib;
}

// The one process-wide value here: what the dynamic loader holds is process-wide too, and once
// loaded the table never changes.
Expected<const ArchiveLibrary*> archive_library() {
  static std::mutex loading;
  static std::optional<ArchiveLibrary> loaded;
  const std::lock_guard lock(loading);
  if (!loaded) {
    auto lib = load_archive_library(kLibarchive);
    if (!lib) return tl::unexpected(lib.error());
    loaded = *lib;
  }
  return &*loaded;
}

}  // namespace vx::files
