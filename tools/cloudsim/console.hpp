#pragma once
// The operator's console: reads commands from standard input, one per line, and carries them out
// on the server's connections. The end of input counts as quit, so a script only has to close
// the pipe.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "command.hpp"
#include "connection.hpp"
#include "events.hpp"
#include "server.hpp"
#include "signals.hpp"

namespace vx::cloudsim {

class Console {
 public:
  Console(Server& server, EventLog& events, Fetcher& fetcher, SignalWatch& signals)
      : server_(server), events_(events), fetcher_(fetcher), signals_(signals) {}

  // Reads from the descriptor (a duplicate of it, so the original stays open) until quit or the
  // end of input.
  boost::asio::awaitable<void> run(int fd);
  // False when the line was quit.
  bool execute(std::string_view line);

 private:
  // The same for a line of `input`, where a shell may take over the input; `buffer` holds what
  // was read past the line.
  boost::asio::awaitable<bool> handle(std::string_view line,
                                      boost::asio::posix::stream_descriptor& input,
                                      std::string& buffer);
  bool carry_out(const Expected<Command>& command);
  bool run(const BlankLine&) { return true; }
  bool run(const UnknownCommand& command);
  bool run(const HelpCommand&);
  bool run(const DevicesCommand&);
  bool run(const SendCommand& command);
  bool run(const RequestCommand& command);
  bool run(const PingCommand& command);
  bool run(const DropCommand& command);
  bool run(const CloseCommand& command);
  bool run(const StallCommand& command);
  bool run(const RefuseCommand&);
  bool run(const ShellCommand& command);
  bool run(const QuitCommand&) { return false; }
  bool run(const FetchCommand& command);

  // The connections a target names; prints an ERROR when none.
  std::vector<std::shared_ptr<Connection>> targets(std::string_view target, bool all_allowed);
  void report(const Expected<void>& result);

  Server& server_;
  EventLog& events_;
  Fetcher& fetcher_;
  SignalWatch& signals_;
  std::uint64_t requests_ = 0;
};

}  // namespace vx::cloudsim
