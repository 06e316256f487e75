#pragma once
// libarchive, loaded when the first zip or gzip transfer asks for it rather than at start-up:
// it brings ICU and libxml2 along, close to a mebibyte resident in every agent, and most agents
// never send an archive. Once loaded it stays for the life of the process.
#include <archive.h>
#include <archive_entry.h>

#include "core/error.hpp"

namespace vx::files {

// The libarchive functions the archive sinks call: one list for the table and its loading.
#define VX_ARCHIVE_FUNCTIONS(X)            \
  X(archive_write_new)                     \
  X(archive_write_free)                    \
  X(archive_write_set_format_zip)          \
  X(archive_write_set_format_raw)          \
  X(archive_write_add_filter_gzip)         \
  X(archive_write_set_options)             \
  X(archive_write_set_bytes_per_block)     \
  X(archive_write_set_bytes_in_last_block) \
  X(archive_write_open2)                   \
  X(archive_write_header)                  \
  X(archive_write_data)                    \
  X(archive_write_close)                   \
  X(archive_error_string)                  \
  X(archive_entry_new)                     \
  X(archive_entry_free)                    \
  X(archive_entry_set_pathname)            \
  X(archive_entry_set_filetype)            \
  X(archive_entry_set_perm)                \
  X(archive_entry_set_mtime)

// The functions of that list, named like them.
struct ArchiveLibrary {
// NOLINTNEXTLINE(bugprone-macro-parentheses): a member name cannot be put in parentheses.
#define VX_ARCHIVE_FUNCTION_FIELD(name) decltype(&::name) name = nullptr;
  VX_ARCHIVE_FUNCTIONS(VX_ARCHIVE_FUNCTION_FIELD)
#undef VX_ARCHIVE_FUNCTION_FIELD
};

// The system's libarchive, loaded on the first call from any thread. A failure (the library
// missing, or without a function) is returned and the next call tries again.
Expected<const ArchiveLibrary*> archive_library();

// Loads the shared library `file` (a name the dynamic loader looks up, or a path) for its
// libarchive functions; it is never unloaded.
Expected<ArchiveLibrary> load_archive_library(const char* file);

}  // namespace vx::files
