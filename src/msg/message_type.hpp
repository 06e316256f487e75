#pragma once
// What a /manager envelope is. Written in JSON as its name; codes 0 and 1, and any code outside
// the table, have no name.
#include <string>
#include <string_view>

#include "core/gofmt.hpp"

namespace vx::msg {

enum class MessageType : int {
  kGetConfiguration = 2,
  kGetConfigurationResponse = 3,
  kSetConfiguration = 4,
  kSetConfigurationResponse = 5,
  kUpdateConfigurationNotify = 6,
  kGetLogs = 7,
  kGetLogsResponse = 8,
  kGetStats = 9,
  kGetInitStats = 10,
  kInitStatsNotify = 11,
  kStatsNotify = 12,
  kReboot = 13,
  kRebootNotify = 14,
  kRebootResponse = 15,
  kOpenTunnel = 16,
  kOpenTunnelResponse = 17,
  kCloseTunnel = 18,
  kCloseTunnelResponse = 19,
  kSetActivation = 20,
  kUpdateFirmware = 21,
  kFirmwareUpdateProgress = 22,
  kDeactivateAgent = 23,
  kSetActivationResponse = 24,
  kExecuteRemoteCommand = 25,
  kExecuteRemoteCommandResponse = 26,
  kSetTime = 27,
  kSetTimeResponse = 28,
  kOpenFileStreamSession = 29,
  kOpenFileStreamSessionResponse = 30,
  kCloseFileStreamSession = 31,
  kCloseFileStreamSessionResponse = 32,
  kOpenRshSession = 33,
  kOpenRshSessionResponse = 34,
  kStartRshTransfer = 35,
  kStartRshTransferResponse = 36,
  kCloseRshSession = 37,
  kCloseRshSessionResponse = 38,
  kSetTerminalSize = 39,
  kSetTerminalSizeResponse = 40,
  kResetCellStats = 41,
  kFaultNotify = 42,
  kPacketCaptureNotify = 43,
};

// The name of the type, or the empty text for a code without a name.
std::string_view to_string(MessageType type);

// The type with this name; a name that is not in the table gives code 0.
MessageType message_type_from_name(std::string_view name);

// %d shows the code, every other verb the name.
void go_render(std::string& out, MessageType type, const core::GoSpec& spec);

}  // namespace vx::msg
