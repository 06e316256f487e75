// Loading libarchive at run time: a library that is missing or is not libarchive is an error
// that names it, never a table with holes that a transfer would call through.
#include "files/archive_library.hpp"

#include <gtest/gtest.h>

namespace vx::files {
namespace {

TEST(ArchiveLibrary, LoadsLibarchiveAndRefusesWhatIsNotIt) {
  struct Case {
    const char* file;
    // Empty: loads.
    const char* error;
  };
  const Case cases[] = {
      {"libarchive.so.13", ""},
      {"libvx-no-such-library.so.0", "libvx-no-such-library.so.0"},
      // zlib, which libarchive itself loads, has none of its functions.
      {"libz.so.1", "libz.so.1: no function archive_write_new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto lib = load_archive_library(c.file);
    if (*c.error == '\0') {
      ASSERT_TRUE(lib) << lib.error().message();
      EXPECT_NE(lib->archive_entry_set_mtime, nullptr);
    } else {
      ASSERT_FALSE(lib);
      EXPECT_NE(lib.error().message().find(c.error), std::string::npos) << lib.error().message();
    }
  }
}

}  // namespace
}  // namespace vx::files
