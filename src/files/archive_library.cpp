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
#define VX_RESOLVE_ARCHIVE_FUNCTION(name) resolve(handle, #name, lib.name, missing);
  VX_ARCHIVE_FUNCTIONS(VX_RESOLVE_ARCHIVE_FUNCTION)
#undef VX_RESOLVE_ARCHIVE_FUNCTION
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
