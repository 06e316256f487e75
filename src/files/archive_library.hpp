#pragma once
// libarchive, loaded when the first zip or gzip transfer asks for it rather than at start-up:
// it brings ICU and libxml2 along, close to a mebibyte resident in every agent, and most agents
// never send an archive. Once loaded it stays for the life of the process.
#include <archive.h>
#include <archive_entry.h>

#include "core/error.hpp"

namespace vx::files {

// The libarchive functions the archive sinks call, named like them.
struct ArchiveLibrary {
  decltype(&::archive_write_new) archive_write_new = nullptr;
  decltype(&::archive_write_free) archive_write_free = nullptr;
  decltype(&::archive_write_set_format_zip) archive_write_set_format_zip = nullptr;
  decltype(&::archive_write_set_format_raw) archive_write_set_format_raw = nullptr;
  decltype(&::archive_write_add_filter_gzip) archive_write_add_filter_gzip = nullptr;
  decltype(&::archive_write_set_options) archive_write_set_options = nullptr;
  decltype(&::archive_write_set_bytes_per_block) archive_write_set_bytes_per_block = nullptr;
  decltype(&::archive_write_set_bytes_in_last_block) archive_write_set_bytes_in_last_block =
      nullptr;
  decltype(&::archive_write_open2) archive_write_open2 = nullptr;
  decltype(&::archive_write_header) archive_write_header = nullptr;
  decltype(&::archive_write_data) archive_write_data = nullptr;
  decltype(&::archive_write_close) archive_write_close = nullptr;
  decltype(&::archive_error_string) archive_error_string = nullptr;
  decltype(&::archive_entry_new) archive_entry_new = nullptr;
  decltype(&::archive_entry_free) archive_entry_free = nullptr;
  decltype(&::archive_entry_set_pathname) archive_entry_set_pathname = nullptr;
  decltype(&::archive_entry_set_filetype) archive_entry_set_filetype = nullptr;
  decltype(&::archive_entry_set_perm) archive_entry_set_perm = nullptr;
  decltype(&::archive_entry_set_mtime) archive_entry_set_mtime = nullptr;
};

// The system's libarchive, loaded on the first call from any thread. A failure (the library
// missing, or without a function) is returned and the next call tries again.
Expected<const ArchiveLibrary*> archive_library();

// Loads the shared library `file` (a name the dynamic loader looks up, or a path) for its
// libarchive functions; it is never unloaded.
Expected<ArchiveLibrary> load_archive_library(const char* file);

}  // namespace vx::files
