#pragma once
// The decisions of the cloud-connect switch, apart from reading the store and talking to the
// connection: whether a value of agent/cloudmanaged switches cloud management on or off, or
// changes nothing. CloudConnectSwitch feeds it each value it read and the end of the grace period
// after a DeactivateAgent notification, and carries out its actions; nothing here waits.
//
// Only the exact texts "true" and "false" count. Cloud management stays on until the grace
// period after the DeactivateAgent notification is over.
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
  Actions handle(const SettingRead& read);
  Actions handle(GraceOver);

  bool enabled_ = false;
};

}  // namespace vx::agent
