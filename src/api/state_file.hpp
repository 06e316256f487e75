#pragma once
// The agent state file: a small JSON file with the agent's status (cloud connection, activation,
// remote-command permissions, tunnel) that the gateway's web interface reads, and in which that
// interface grants the remote-command permissions.
//
// Start-up owns the one StateFile, calls api_init() before any other service exists and passes
// the object by reference to the connection, the cloud-connect switch, the activation handler,
// the tunnel handler, the remote-command checks and the local status API.
#include <boost/asio/awaitable.hpp>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/lock.hpp"
#include "core/offload.hpp"

namespace vx::api {

namespace asio = boost::asio;

using InfoMap = std::map<std::string, std::string>;

// The file's record. A member without a map is written as null.
struct AgentFileInfo {
  std::optional<InfoMap> connection;       // "Connection": state
  std::optional<InfoMap> activation;       // "Activation": key, status
  std::optional<InfoMap> remote_commands;  // "RemoteCommands": roCommandsEnabled, rwCommandsEnabled
  std::optional<InfoMap>
      tunnel_state;  // "TunnelState": tunnelAdminState, tunnelOpState, connectionName

  bool operator==(const AgentFileInfo&) const = default;
};

InfoMap default_connection_info();
InfoMap default_activation_info();
InfoMap default_remote_commands_info();
InfoMap default_tunnel_info();
// All four default maps.
AgentFileInfo default_agent_file_info();

enum class JsonLayout {
  compact,   // one line, no spaces: what the local status API serves
  indented,  // two spaces per level, no final line feed: what the file holds
};

// The record as a JSON object: the members in the order above, the keys of each in sorted
// order. <, > and & in texts are written as \u escapes, so that the text is safe inside a web
// page, and bytes that are not UTF-8 as U+FFFD, so that the file always reads back.
std::string encode(const AgentFileInfo& info, JsonLayout layout);

// What could be read from a JSON text. Member names match in any letter case; unknown members
// are ignored; a member or value of the wrong JSON kind is skipped and the first such problem is
// reported, so that the rest of the record is still usable.
struct DecodedInfo {
  AgentFileInfo info;
  std::optional<Error> error;
};
DecodedInfo decode(std::string_view text);

class StateFile {
 public:
  // Updates are written on `pool`, which must outlive them.
  StateFile(std::string path, core::BlockingPool& pool) : path_(std::move(path)), pool_(pool) {}

  const std::string& path() const { return path_; }

  // Prepares the file at start-up: creates it with the default record, or keeps what it holds
  // while restoring missing defaults and marking the tunnel down (no tunnel survives a restart).
  // Blocks: it runs before the event loop does.
  void api_init();

  // Each merges the given keys into one member and rewrites the file. Members that cannot be read
  // from the file are written with their defaults, so that one bad member does not wipe the
  // others; the read failure is logged.
  //
  // Called on the loop by any task; the reading and writing run on the pool, so the loop never
  // waits on the disk. Updates are serialised in call order: each one sees every earlier one in
  // the file, and completes after it.
  asio::awaitable<Expected<void>> update_connection_info(InfoMap values);
  asio::awaitable<Expected<void>> update_activation_info(InfoMap values);
  asio::awaitable<Expected<void>> update_tunnel_info(InfoMap values);

  // The whole record; failures to read or decode are logged and returned. Reads the file inline:
  // it is small and bounded, and a rename never leaves it partly written.
  Expected<AgentFileInfo> read() const;

  // Replaces the file with the record. It is written to a temporary file in the same directory,
  // flushed to disk and renamed over the old one, so that no reader ever sees a partly written
  // file; permissions 0666. Failures are logged and returned; the old file is then unchanged.
  // Blocks on the disk.
  Expected<void> store(const AgentFileInfo& info) const;

 private:
  asio::awaitable<Expected<void>> update_member(std::optional<InfoMap> AgentFileInfo::*member,
                                                InfoMap values);

  std::string path_;
  core::BlockingPool& pool_;
  core::Mutex updating_;
};

}  // namespace vx::api
