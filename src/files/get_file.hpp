#pragma once
// The GetFile request on /files: streams the requested file back as 4096-byte parts, plain,
// in a one-entry zip, or gzipped, then the final reply; a failure is answered with an error
// reply that ends the sequence. Runs on the connection's serving task, one request at a time.
#include <boost/asio/awaitable.hpp>

#include "avro/message_context.hpp"
#include "files/file_sources.hpp"

namespace vx::files {

inline constexpr std::string_view kGetFile = "com.vantrex.avro.GetFile";

boost::asio::awaitable<void> handle_get_file(avro::MessageContext& context,
                                             const FileSources& sources);

}  // namespace vx::files
