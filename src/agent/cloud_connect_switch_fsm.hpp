#pragma once
// The decisions of the cloud-connect switch, apart from reading the store and talking to the
// connection: whether a value of agent/cloudmanaged switches cloud management on or off, or
// changes nothing. CloudConnectSwitch feeds it each value it read and the end of the grace period
// after a DeactivateAgent notification, and carries out its actions; nothing here waits.
//
// Only the exact texts "true" and "false" count. Switching off takes the grace period, during
// which another check may run: a second "false" changes nothing, and a "true" read meanwhile
// switches cloud management on again right after the disconnect, so that the link follows the
// last value read.
#include <string_view>
#include <variant>
#include <vector>

namespace vx::agent {

class CloudConnectSwitchFsm {
 public:
  // Events.
  // The value of agent/cloudmanaged, empty when absent.
  struct SettingRead {
    std::string_view value;
  };
  // The DeactivateAgent notification had its time to be written.
  struct GraceOver {};
  using Event = std::variant<SettingRead, GraceOver>;

  // Actions.
  // Set the cloud-connect flag and send "connect".
  struct Connect {};
  // Put a DeactivateAgent notification on Send, wait the grace period, then GraceOver.
  struct Deactivate {};
  // Report "disconnected" and "NOT_ACTIVATED", clear the flag and send "disconnect".
  struct Disconnect {};
  // The setting says what already holds: "Cloud Connect already enabled" or "... disabled".
  struct AlreadyEnabled {};
  struct AlreadyDisabled {};
  using Action = std::variant<Connect, Deactivate, Disconnect, AlreadyEnabled, AlreadyDisabled>;
  using Actions = std::vector<Action>;

  Actions on(const Event& event);

 private:
  enum class State { off, on, turning_off };

  Actions handle(const SettingRead& read);
  Actions handle(GraceOver);

  State state_ = State::off;
  // While turning off: the last value read was "true".
  bool on_again_ = false;
};

}  // namespace vx::agent
