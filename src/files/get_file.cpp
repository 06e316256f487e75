#include "files/get_file.hpp"

#include <array>
#include <filesystem>
#include <system_error>

#include "files/archive_sink.hpp"
#include "files/part_writer.hpp"
#include "log/log.hpp"

namespace vx::files {
namespace {

namespace asio = boost::asio;

// How much of the source is read, encoded and sent at a time. An archive sink turns one block
// into at most a little more than a block, so this bounds the memory of a transfer.
constexpr std::size_t kCopyBlock = std::size_t{64} * 1024;

struct Request {
  std::string stream_id;
  std::string target;
  std::string path;
  bool compressed = false;
  bool archived = false;
};

std::string last_element(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// Reads the source to its end through the sink (when there is one) into the part writer.
asio::awaitable<Expected<void>> copy(core::Reader& source, ArchiveSink* sink, std::string& encoded,
                                     PartWriter& parts) {
  std::vector<char> block(kCopyBlock);
  for (;;) {
    const core::ReadResult r = source.read(block);
    const std::string_view data(block.data(), r.count());
    if (sink) {
      if (auto w = sink->write(data); !w) co_return w;
    }
    // A plain transfer sends straight from the block.
    auto sent = co_await parts.write(sink ? std::string_view(encoded) : data);
    encoded.clear();
    if (!sent) co_return sent;
    if (r.error()) co_return tl::unexpected(*r.error());
    if (r.at_end()) co_return Expected<void>{};
  }
}

asio::awaitable<void> transfer(avro::MessageContext& context, const Request& request,
                               Source& source) {
  std::string encoded;
  PartWriter parts(context, request.stream_id);
  std::unique_ptr<ArchiveSink> sink;
  if (request.archived) {
    auto zip = make_zip_sink(encoded, last_element(source.entry_name), request.compressed);
    if (!zip) {
      const Error error(core::gofmt("Unable to zip file: %v", zip.error()));
      log::error(error.message());
      co_await send_error(context, request.stream_id, error);
      parts.close_abruptly();
      co_return;
    }
    sink = std::move(*zip);
  } else if (request.compressed) {
    auto gzip = make_gzip_sink(encoded);
    if (!gzip) {
      co_await send_error(context, request.stream_id, gzip.error());
      parts.close_abruptly();
      co_return;
    }
    sink = std::move(*gzip);
  }
  log::debug("Executing request...");
  if (auto copied = co_await copy(*source.reader, sink.get(), encoded, parts); !copied) {
    log::errorf("Error executing request: %v", copied.error());
    co_await send_error(context, request.stream_id, copied.error());
    parts.close_abruptly();
    co_return;
  }
  if (sink) {
    if (auto finished = sink->finish(); !finished) {
      log::errorf("Error executing request: %v", finished.error());
      co_await send_error(context, request.stream_id, finished.error());
      parts.close_abruptly();
      co_return;
    }
    if (auto sent = co_await parts.write(encoded); !sent) {
      co_await send_error(context, request.stream_id, sent.error());
      parts.close_abruptly();
      co_return;
    }
  }
  (void)co_await parts.close();
}

// Closes the source and deletes a capture file however the transfer ends.
class SourceCleanup {
 public:
  explicit SourceCleanup(Source& source) : source_(source) {}
  SourceCleanup(const SourceCleanup&) = delete;
  SourceCleanup& operator=(const SourceCleanup&) = delete;
  ~SourceCleanup() {
    (void)core::try_close(*source_.reader);
    if (source_.delete_after) {
      std::error_code ec;
      std::filesystem::remove(*source_.delete_after, ec);
    }
  }

 private:
  Source& source_;
};

}  // namespace

asio::awaitable<void> handle_get_file(avro::MessageContext& context, const FileSources& sources) {
  log::debug("Handling GetFile request on /files...");
  auto reader = context.body_reader();
  if (!reader) {
    co_await context.send_decoding_error(Error("Decoding errors: [GetFile request without body]"));
    co_return;
  }
  Request request{reader->get_string("streamId"), reader->get_enum_value("target"),
                  reader->get_string("path"), reader->get_bool("compressed", false),
                  reader->get_bool("archived", false)};
  if (auto errors = reader->errors()) {
    co_await context.send_decoding_error(*errors);
    log::errorf("Bad request body: %v", *errors);
    co_return;
  }
  log::debugf(
      "GetFile request parameters: streamId = %s,target = %v, path = %s, compressed = %v, "
      "archived = %v",
      request.stream_id, request.target, request.path, request.compressed, request.archived);
  auto source = co_await open_source(sources, request.target, request.path);
  if (!source) {
    log::error(source.error().message());
    co_await send_error(context, request.stream_id, source.error());
    co_return;
  }
  const SourceCleanup cleanup{*source};
  co_await transfer(context, request, *source);
}

}  // namespace vx::files
