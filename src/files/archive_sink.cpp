#include "files/archive_sink.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <ctime>

namespace vx::files {
namespace {

la_ssize_t append(struct archive*, void* out, const void* data, size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

class LibarchiveSink final : public ArchiveSink {
 public:
  explicit LibarchiveSink(std::string& out) : out_(out), archive_(archive_write_new()) {}
  ~LibarchiveSink() override {
    archive_entry_free(entry_);
    archive_write_free(archive_);  // also closes an archive not finished
  }
  LibarchiveSink(const LibarchiveSink&) = delete;
  LibarchiveSink& operator=(const LibarchiveSink&) = delete;

  // Sets the format up with `configure`, then opens the stream and starts the one entry.
  template <class Configure>
  Expected<void> start(Configure configure, const std::string& entry_name) {
    if (!archive_) return fail("out of memory");
    if (!configure(archive_) ||
        // No padding to blocks: the stream ends where the archive does.
        archive_write_set_bytes_per_block(archive_, 0) != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(archive_, 1) != ARCHIVE_OK ||
        archive_write_open2(archive_, &out_, nullptr, &append, nullptr, nullptr) != ARCHIVE_OK) {
      return failure();
    }
    entry_ = archive_entry_new();
    archive_entry_set_pathname(entry_, entry_name.c_str());
    archive_entry_set_filetype(entry_, AE_IFREG);
    archive_entry_set_perm(entry_, 0644);
    archive_entry_set_mtime(entry_, std::time(nullptr), 0);
    if (archive_write_header(archive_, entry_) != ARCHIVE_OK) return failure();
    return {};
  }

  Expected<void> write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const la_ssize_t n = archive_write_data(archive_, bytes.data(), bytes.size());
      if (n < 0) return failure();
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  Expected<void> finish() override {
    if (archive_write_close(archive_) != ARCHIVE_OK) return failure();
    return {};
  }

 private:
  Error failure_error() const {
    const char* text = archive_error_string(archive_);
    return Error(text ? text : "archive error");
  }
  tl::unexpected<Error> failure() const { return tl::unexpected(failure_error()); }

  std::string& out_;
  struct archive* archive_;
  struct archive_entry* entry_ = nullptr;
};

}  // namespace

Expected<std::unique_ptr<ArchiveSink>> make_zip_sink(std::string& out,
                                                     const std::string& entry_name, bool deflate) {
  auto sink = std::make_unique<LibarchiveSink>(out);
  auto started = sink->start(
      [deflate](struct archive* a) {
        return archive_write_set_format_zip(a) == ARCHIVE_OK &&
               archive_write_set_options(
                   a, deflate ? "zip:compression=deflate" : "zip:compression=store") == ARCHIVE_OK;
      },
      entry_name);
  if (!started) return tl::unexpected(started.error());
  return std::unique_ptr<ArchiveSink>(std::move(sink));
}

Expected<std::unique_ptr<ArchiveSink>> make_gzip_sink(std::string& out) {
  auto sink = std::make_unique<LibarchiveSink>(out);
  auto started = sink->start(
      [](struct archive* a) {
        return archive_write_add_filter_gzip(a) == ARCHIVE_OK &&
               archive_write_set_format_raw(a) == ARCHIVE_OK;
      },
      "data");
  if (!started) return tl::unexpected(started.error());
  return std::unique_ptr<ArchiveSink>(std::move(sink));
}

}  // namespace vx::files
