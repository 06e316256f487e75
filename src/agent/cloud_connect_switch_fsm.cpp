#include "agent/cloud_connect_switch_fsm.hpp"

namespace vx::agent {

CloudConnectSwitchFsm::Actions CloudConnectSwitchFsm::on(const Event& event) {
  return std::visit([this](const auto& e) { return handle(e); }, event);
}

CloudConnectSwitchFsm::Actions CloudConnectSwitchFsm::handle(const SettingRead& read) {
  if (read.value == "true") {
    if (state_ == State::on) return {AlreadyEnabled{}};
    if (state_ == State::turning_off) {
      on_again_ = true;
      return {};
    }
    state_ = State::on;
    return {Connect{}};
  }
  if (read.value == "false") {
    on_again_ = false;
    if (state_ != State::on) return {AlreadyDisabled{}};
    state_ = State::turning_off;
    return {Deactivate{}};
  }
  return {};
}

CloudConnectSwitchFsm::Actions CloudConnectSwitchFsm::handle(GraceOver) {
  if (state_ != State::turning_off) return {};
  if (on_again_) {
    state_ = State::on;
    return {Disconnect{}, Connect{}};
  }
  state_ = State::off;
  return {Disconnect{}};
}

}  // namespace vx::agent
