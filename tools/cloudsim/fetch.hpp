#pragma once
// The operator's file fetches: `fetch <device> logs|capture|<path> [--zip|--stored|--gzip]
// [-o FILE] [--keep] [--session ID]` opens a file session on the device, asks for the file on the
// /files connection the device dials, writes the parts to FILE as they arrive, then closes the
// session (--keep leaves it open for a later fetch with --session, which asks on it again).
//
// While a fetch runs, a progress line (bytes and rate) is redrawn on standard error when that is
// a terminal. The end is one event on standard output:
//   FETCHED <device> <stream-id> <file> <bytes> parts <count> short <sizes of parts not 4096|->
//   FETCHFAILED <device> <stream-id> <reason...>
// A /files connection whose streamId belongs to no fetch is left to the server's plain handling.
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "avro/codecs.hpp"
#include "connection.hpp"
#include "events.hpp"
#include "net/ws_stream.hpp"

namespace vx::cloudsim {

struct FetchCommand {
  std::string target;
  std::string what;  // "logs", "capture" or a path on the device
  bool archived = false;
  bool compressed = false;
  std::string output;   // empty: a name made from the device and what was asked
  bool keep = false;    // leave the session open after the transfer
  std::string session;  // ask on this kept session instead of opening one
};

class Fetcher {
 public:
  Fetcher(EventLog& events, const avro::Codecs& codecs);

  // Starts a fetch over the device's /manager connection.
  void start(const FetchCommand& command, const std::shared_ptr<Connection>& manager);

  // The server's hooks for /files connections; false when the connection is no fetch's.
  bool on_connected(const std::shared_ptr<Connection>& files);
  bool on_frame(const std::shared_ptr<Connection>& files, const net::Frame& frame);
  void on_closed(const std::shared_ptr<Connection>& files);

 private:
  struct Fetch {
    FetchCommand command;
    std::string stream_id;
    std::shared_ptr<Connection> manager;
    std::shared_ptr<Connection> files;
    std::FILE* out = nullptr;
    std::uint64_t bytes = 0;
    std::uint64_t parts = 0;
    std::vector<std::size_t> short_parts;
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point last_drawn;
  };

  // Sends the GetFile request of a fetch whose /files connection is known.
  void request(Fetch& fetch);
  void finish(Fetch& fetch, const std::string& failure);
  void draw_progress(Fetch& fetch, bool last);
  Fetch* by_connection(const std::shared_ptr<Connection>& files);

  EventLog& events_;
  const avro::Codecs& codecs_;
  std::map<std::string, Fetch> fetches_;  // by stream id
  // Sessions kept open after their fetch, by stream id.
  std::map<std::string, std::shared_ptr<Connection>> kept_;
  std::uint64_t started_ = 0;
  bool terminal_;
};

}  // namespace vx::cloudsim
