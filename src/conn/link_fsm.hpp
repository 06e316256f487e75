#pragma once
// The decisions of the cloud link, apart from its I/O: when to connect, retry and start the
// pumps, when a link is given up, why it ended, and whom to tell. Connection feeds it what its
// coroutines saw and carries out the actions it answers, in order; nothing here waits, sleeps or
// touches a socket, so every decision runs in a test as a plain sequence of events.
//
// Each connection sequence gets a new id, and the link it makes keeps that id. At most one
// sequence is current and at most one link; a result that arrives for any other (a handshake
// that finished after a newer sequence took over, a pump of a link that a "disconnect" ended) is
// cleaned up and changes nothing else. The link is enabled while a sequence or a link is current:
// "connect" makes one, "disconnect" ends both.
//
// The disconnect reason keeps the first cause of each link's end: when the read pump fails, the
// write pump is told to end before the socket is dropped, and the write error that dropping may
// cause does not replace the read error.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "conn/disconnect_reason.hpp"

namespace vx::conn {

// The commands of the CloudConnect channel.
inline constexpr std::string_view kCreateCloudConnection = "connect";
inline constexpr std::string_view kDisconnectCloudConnection = "disconnect";

class LinkFsm {
 public:
  // Wall-clock time: only the disconnect reason's time stamp depends on it.
  using Clock = std::chrono::system_clock;
  using Id = std::uint64_t;

  // Events.
  // A command taken from the CloudConnect channel; texts other than the two commands change
  // nothing.
  struct Command {
    std::string text;
  };
  // The clock check at the start of a sequence is done.
  struct ClockChecked {
    Id sequence = 0;
  };
  // One connect attempt ended; `error` is empty when the socket is up.
  struct Dialed {
    Id sequence = 0;
    std::optional<std::string> error;
  };
  // The wait after a failed attempt is over.
  struct RetryDue {
    Id sequence = 0;
  };
  // The read pump ended on a read or decoding error.
  struct ReadFailed {
    Id link = 0;
    std::string reason;
  };
  // The write pump wrote a record and asks whether to go on.
  struct Written {
    Id link = 0;
  };
  struct WriteFailed {
    Id link = 0;
    std::string reason;
  };
  // The write pump saw its end signal while waiting for a record.
  struct WriterSignalled {
    Id link = 0;
  };
  using Event = std::variant<Command, ClockChecked, Dialed, RetryDue, ReadFailed, Written,
                             WriteFailed, WriterSignalled>;

  // Actions.
  // Run a connection sequence: the clock check, then ClockChecked.
  struct StartSequence {
    Id sequence = 0;
  };
  // One connect attempt, then Dialed.
  struct Dial {
    Id sequence = 0;
  };
  // Wait the reconnect delay, then RetryDue.
  struct RetryLater {
    Id sequence = 0;
  };
  // The socket just dialled becomes the link: start its write pump and read pump.
  struct StartPumps {
    Id link = 0;
  };
  // Write the connection state to the agent state file; with `link`, only while that link is
  // still the current one when the action's turn comes.
  struct ReportState {
    std::string_view state;
    std::optional<Id> link = std::nullopt;
  };
  struct NotifyConnect {};
  struct NotifyDisconnect {};
  // Signal the link's write pump to end once its current record, if any, is written.
  struct EndWriter {
    Id link = 0;
    bool by_command = false;
  };
  // Abort the socket; the pump (or sequence) that reported the event ends with it.
  struct DropSocket {
    Id link = 0;
  };
  using Action = std::variant<StartSequence, Dial, RetryLater, StartPumps, ReportState,
                              NotifyConnect, NotifyDisconnect, EndWriter, DropSocket>;
  using Actions = std::vector<Action>;

  Actions on(const Event& event, Clock::time_point now);

  bool is_current_link(Id link) const { return link_ == link; }

  // Time and text of the last failure; the statistics report reads it.
  const DisconnectReason& dc_reason() const { return dc_reason_; }

 private:
  // A link whose pumps have not both ended yet.
  struct LinkRecord {
    int pumps_running = 2;
    bool reason_recorded = false;
  };

  Actions handle(const Command& command, Clock::time_point now);
  Actions handle(const ClockChecked& checked, Clock::time_point now) const;
  Actions handle(const Dialed& dialed, Clock::time_point now);
  Actions handle(const RetryDue& due, Clock::time_point now) const;
  Actions handle(const ReadFailed& failed, Clock::time_point now);
  Actions handle(const Written& written, Clock::time_point now);
  Actions handle(const WriteFailed& failed, Clock::time_point now);
  Actions handle(const WriterSignalled& signalled, Clock::time_point now);

  // A current sequence goes on with an attempt; any other ends.
  Actions attempt_if_current(Id sequence) const;
  StartSequence start_sequence();
  // The write pump of a link that is no longer current ends as a "disconnect" asks.
  Actions writer_disconnected(Id link);
  // Records the first cause of a link's end; later causes of the same link are its consequences.
  void record_cause(Id link, const std::string& reason, Clock::time_point now);
  void pump_ended(Id link);

  Id last_id_ = 0;
  std::optional<Id> sequence_;
  std::optional<Id> link_;
  std::map<Id, LinkRecord> links_;
  DisconnectReason dc_reason_;
};

}  // namespace vx::conn
