#pragma once
// What to write to the bridge's command-line tool, from what it has printed so far. The tool
// asks for the administrator password only when the bridge has one, reads it with one large read
// (so anything written behind it is lost) and, once logged in, shows its "VPN Server>" prompt;
// the commands go in only then. A second password prompt means the password was refused.
#include <cstddef>
#include <string>
#include <string_view>

namespace vx::tunnel {

class VpncmdDialogue {
 public:
  enum class Step {
    wait,            // nothing to write yet
    write_password,  // the password, then a line feed
    write_commands,  // every command, each with a line feed, then end of input
    refused,         // the password was refused: give up
  };

  // Takes the next piece of the tool's output; the one step it calls for.
  Step on_output(std::string_view piece);

  bool commands_written() const { return commands_written_; }

 private:
  std::string output_;
  std::size_t scanned_ = 0;
  bool password_written_ = false;
  bool commands_written_ = false;
};

}  // namespace vx::tunnel
