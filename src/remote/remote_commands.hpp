#pragma once
// The cloud's ExecuteRemoteCommand: checks the program against the permission lists and the
// state file's flags, runs it directly (never through a shell) and answers with its standard
// output and how it ended; the program tcpdump is handed to the packet capture instead, whose
// reports are forwarded as the answer and a PacketCaptureNotify.
//
// The dispatcher runs each request on a task of its own, so several commands may run at once.
// A command runs as long as it takes, as the cloud asked.
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/state_file.hpp"
#include "core/chan.hpp"
#include "core/process.hpp"
#include "msg/message.hpp"
#include "msg/outgoing.hpp"
#include "remote/packet_capture.hpp"

namespace vx::remote {

using Request = std::shared_ptr<const msg::Message>;
using SendChannel = core::Chan<std::shared_ptr<const msg::Outgoing>>;

// The request's "cmd": an array of texts, the program first. Nothing when it is missing, not an
// array or holds anything but texts.
std::optional<std::vector<std::string>> parse_command_list(const msg::Data& data);

class RemoteCommands {
 public:
  // `state_file` and `capture` must outlive the handler.
  RemoteCommands(const api::StateFile& state_file, PacketCapture& capture, SendChannel send,
                 core::TimeLimit limit)
      : state_file_(state_file), capture_(capture), send_(std::move(send)), limit_(limit) {}

  boost::asio::awaitable<void> handle_execute_command(Request request);

 private:
  boost::asio::awaitable<void> run_capture(const Request& request, std::vector<std::string> list);
  boost::asio::awaitable<void> send(msg::Message message);

  const api::StateFile& state_file_;
  PacketCapture& capture_;
  SendChannel send_;
  core::TimeLimit limit_;
};

}  // namespace vx::remote
