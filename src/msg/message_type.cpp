#include "msg/message_type.hpp"

#include <array>

#include "msg/named_codes.hpp"

namespace vx::msg {

namespace {

constexpr std::array<std::string_view, 44> kNames = {
    "",
    "",
    "GetConfiguration",
    "GetConfigurationResponse",
    "SetConfiguration",
    "SetConfigurationResponse",
    "UpdateConfigurationNotify",
    "GetLogs",
    "GetLogsResponse",
    "GetStats",
    "GetInitStats",
    "InitStatsNotify",
    "StatsNotify",
    "Reboot",
    "RebootNotify",
    "RebootResponse",
    "OpenTunnel",
    "OpenTunnelResponse",
    "CloseTunnel",
    "CloseTunnelResponse",
    "SetActivation",
    "UpdateFirmware",
    "FirmwareUpdateProgress",
    "DeactivateAgent",
    "SetActivationResponse",
    "ExecuteRemoteCommand",
    "ExecuteRemoteCommandResponse",
    "SetTime",
    "SetTimeResponse",
    "OpenFileStreamSession",
    "OpenFileStreamSessionResponse",
    "CloseFileStreamSession",
    "CloseFileStreamSessionResponse",
    "OpenRshSession",
    "OpenRshSessionResponse",
    "StartRshTransfer",
    "StartRshTransferResponse",
    "CloseRshSession",
    "CloseRshSessionResponse",
    "SetTerminalSize",
    "SetTerminalSizeResponse",
    "ResetCellStats",
    "FaultNotify",
    "PacketCaptureNotify",
};

}  // namespace

std::string_view to_string(MessageType type) {
  return name_of(kNames, static_cast<int>(type));
}

MessageType message_type_from_name(std::string_view name) {
  return static_cast<MessageType>(code_of(kNames, name));
}

void go_render(std::string& out, MessageType type, const core::GoSpec& spec) {
  render_code(out, type, spec);
}

}  // namespace vx::msg
