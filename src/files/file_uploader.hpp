#pragma once
// File streaming sessions. The dispatcher calls open_session() and close_session() for the
// /manager requests OpenFileStreamSession and CloseFileStreamSession, each on a task of its own;
// both answer on the cloud connection. A session is one /files WebSocket connection, dialled by
// open_session(), whose serving task answers GetFile requests one at a time; its timer task closes
// the connection when no GetFile came within the first-request time or the session outlived the
// session time. One connection is current at a time: a second open_session() makes the new one
// current and leaves the earlier one to its peer.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>

#include "avro/codecs.hpp"
#include "conn/connection.hpp"
#include "core/chan.hpp"
#include "core/offload.hpp"
#include "core/timing.hpp"
#include "files/file_sources.hpp"
#include "net/tls_config.hpp"
#include "sys/system.hpp"

namespace vx::files {

class FileUploader {
 public:
  virtual ~FileUploader() = default;
  virtual boost::asio::awaitable<void> close_session(conn::IncomingRef request) = 0;
  virtual boost::asio::awaitable<void> open_session(conn::IncomingRef request) = 0;
};

struct FileUploaderSettings {
  // The /files endpoint's URL.
  std::string addr;
  std::shared_ptr<const net::TlsConfig> tls;
  core::BlockingPool* resolver_pool = nullptr;
};

// Everything passed in outlives the service.
std::unique_ptr<FileUploader> make_file_uploader(boost::asio::any_io_executor executor,
                                                 FileUploaderSettings settings,
                                                 const avro::Codecs& codecs,
                                                 core::Chan<conn::OutgoingRef> send,
                                                 sys::System& system, const core::Timing& timing,
                                                 FileSources sources);

}  // namespace vx::files
