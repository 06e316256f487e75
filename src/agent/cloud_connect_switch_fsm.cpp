#include "agent/cloud_connect_switch_fsm.hpp"

namespace vx::agent {

CloudConnectSwitchFsm::Actions CloudConnectSwitchFsm::on(const Event& event) {
  return std::visit([this](const auto& e) { return handle(e); }, event);
}

CloudConnectSwitchFsm::Actions CloudConnectSwitchFsm::handle(const SettingRead& read) {
  if (read.value == "true") {
    if (enabled_) return {AlreadyEnabled{}};
    enabled_ = true;
    return {Connect{}};
  }
  if (read.value == "false") {
    if (!enabled_) return {AlreadyDisabled{}};
    return {Deactivate{}};
  }
  return {};
}

CloudConnectSwitchFsm::Actions CloudConnectSwitchFsm::handle(GraceOver) {
  enabled_ = false;
  return {Disconnect{}};
}

}  // namespace vx::agent
