#include "files/archive_sink.hpp"

#include <ctime>

#include "files/archive_library.hpp"

namespace vx::files {
namespace {

la_ssize_t append(struct archive*, void* out, const void* data, size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

class LibarchiveSink final : public ArchiveSink {
 public:
  LibarchiveSink(const ArchiveLibrary& lib, std::string& out)
      : lib_(lib), out_(out), archive_(lib.archive_write_new()) {}
  ~LibarchiveSink() override {
    lib_.archive_entry_free(entry_);
    lib_.archive_write_free(archive_);  // also closes an archive not finished
  }
  LibarchiveSink(const LibarchiveSink&) = delete;
  LibarchiveSink& operator=(const LibarchiveSink&) = delete;

  // Sets the format up with `configure`, then opens the stream and starts the one entry.
  template <class Configure>
  Expected<void> start(Configure configure, const std::string& entry_name) {
    if (!archive_) return fail("out of memory");
    if (!configure(lib_, archive_) ||
        // No padding to blocks: the stream ends where the archive does.
        lib_.archive_write_set_bytes_per_block(archive_, 0) != ARCHIVE_OK ||
        lib_.archive_write_set_bytes_in_last_block(archive_, 1) != ARCHIVE_OK ||
        lib_.archive_write_open2(archive_, &out_, nullptr, &append, nullptr, nullptr) !=
            ARCHIVE_OK) {
      return failure();
    }
    entry_ = lib_.archive_entry_new();
    lib_.archive_entry_set_pathname(entry_, entry_name.c_str());
    lib_.archive_entry_set_filetype(entry_, AE_IFREG);
    lib_.archive_entry_set_perm(entry_, 0644);
    lib_.archive_entry_set_mtime(entry_, std::time(nullptr), 0);
    if (lib_.archive_write_header(archive_, entry_) != ARCHIVE_OK) return failure();
    return {};
  }

  Expected<void> write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const la_ssize_t n = lib_.archive_write_data(archive_, bytes.data(), bytes.size());
      if (n < 0) return failure();
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  Expected<void> finish() override {
    if (lib_.archive_write_close(archive_) != ARCHIVE_OK) return failure();
    return {};
  }

 private:
  Error failure_error() const {
    const char* text = lib_.archive_error_string(archive_);
    return Error(text ? text : "archive error");
  }
  tl::unexpected<Error> failure() const { return tl::unexpected(failure_error()); }

  const ArchiveLibrary& lib_;
  std::string& out_;
  struct archive* archive_;
  struct archive_entry* entry_ = nullptr;
};

}  // namespace

Expected<std::unique_ptr<ArchiveSink>> make_zip_sink(std::string& out,
                                                     const std::string& entry_name, bool deflate) {
  auto lib = archive_library();
  if (!lib) return tl::unexpected(lib.error());
  auto sink = std::make_unique<LibarchiveSink>(**lib, out);
  auto started = sink->start(
      [deflate](const ArchiveLibrary& l, struct archive* a) {
        return l.archive_write_set_format_zip(a) == ARCHIVE_OK &&
               l.archive_write_set_options(
                   a, deflate ? "zip:compression=deflate" : "zip:compression=store") == ARCHIVE_OK;
      },
      entry_name);
  if (!started) return tl::unexpected(started.error());
  return std::unique_ptr<ArchiveSink>(std::move(sink));
}

Expected<std::unique_ptr<ArchiveSink>> make_gzip_sink(std::string& out) {
  auto lib = archive_library();
  if (!lib) return tl::unexpected(lib.error());
  auto sink = std::make_unique<LibarchiveSink>(**lib, out);
  auto started = sink->start(
      [](const ArchiveLibrary& l, struct archive* a) {
        return l.archive_write_add_filter_gzip(a) == ARCHIVE_OK &&
               l.archive_write_set_format_raw(a) == ARCHIVE_OK;
      },
      "data");
  if (!started) return tl::unexpected(started.error());
  return std::unique_ptr<ArchiveSink>(std::move(sink));
}

}  // namespace vx::files
