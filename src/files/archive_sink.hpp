#pragma once
// zip and gzip encoders over libarchive that stream: every write appends the encoded bytes
// produced so far to the caller's buffer, which the caller drains before writing more, so that
// neither the file nor the archive is ever held whole. A zip holds one entry whose size is
// unknown when it starts (it is written with a data descriptor). Not thread-safe; one request
// owns one sink.
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vx::files {

class ArchiveSink {
 public:
  virtual ~ArchiveSink() = default;
  virtual Expected<void> write(std::string_view bytes) = 0;
  // Writes what ends the stream (the zip directory, the gzip trailer).
  virtual Expected<void> finish() = 0;
};

// A zip archive of one entry named `entry_name`, compressed with Deflate when `deflate` is set
// and stored otherwise. Fails when the entry cannot be started.
Expected<std::unique_ptr<ArchiveSink>> make_zip_sink(std::string& out,
                                                     const std::string& entry_name, bool deflate);
// A gzip stream at the default compression level.
Expected<std::unique_ptr<ArchiveSink>> make_gzip_sink(std::string& out);

}  // namespace vx::files
