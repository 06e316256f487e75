#pragma once
// The keys of one session on their way from its /streams connection to the terminal. The stream
// client's read pump offers each message to type_at_once(), which writes it when the terminal
// takes all of it at once and no earlier key is still on its way; what it leaves goes through the
// client's receive queue to type_queued(), the session's input task, in order. Most keys thus
// reach the terminal without a hand-off to another task.
//
// Both run on the loop thread; the path is shared by the read pump's receiver and the input task.
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>

#include "core/chan.hpp"
#include "core/error.hpp"
#include "term/terminal.hpp"

namespace vx::term {

namespace asio = boost::asio;

class KeyPath {
 public:
  explicit KeyPath(std::shared_ptr<Terminal> terminal) : terminal_(std::move(terminal)) {}

  // True when the terminal took all of `keys`; else `keys` holds the rest, which the caller queues
  // for type_queued(). A failed write is left to type_queued() too, which meets it again.
  bool type_at_once(std::string& keys);
  // Writes what `input` delivers until it is closed and drained, or a write fails.
  asio::awaitable<Expected<void>> type_queued(core::Chan<std::string> input);

 private:
  std::shared_ptr<Terminal> terminal_;
  // Keys were left to type_queued() that it may not have written yet: until it finds its queue
  // empty, which it has not at the start, when keys may wait there from before.
  bool behind_ = true;
};

}  // namespace vx::term
