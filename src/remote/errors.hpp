#pragma once
// The texts of the remote command and packet capture failures, as the cloud sees them in a
// failed capture's "error".
#include <string_view>

namespace vx::remote {

inline constexpr std::string_view kErrNotEnoughMem = "not enough memory";
inline constexpr std::string_view kErrInvalidCommand = "failed to parse remote command";
inline constexpr std::string_view kErrCommandAlreadyRunning = "remote command is already running";
inline constexpr std::string_view kErrProcessRetrieve = "error retrieving process info";

}  // namespace vx::remote
