#include "firmware/progress.hpp"

#include <array>
#include <string>

#include "msg/constructors.hpp"

namespace vx::firmware {

namespace {

constexpr std::array<StepState, 8> kSteps = {{
    {ActionState::kInProgress, "Downloading the new firmware file"},
    {ActionState::kInProgress, "Successfully downloaded the firmware file "},
    {ActionState::kFailed, "Error while downloading the firmware file"},
    {ActionState::kFailed, "Unable to Download the file"},
    {ActionState::kInProgress, "Moving the firmware file to correct location"},
    {ActionState::kInProgress, "Firmware file moved successfully"},
    {ActionState::kFailed, "Failed to move the firmware file"},
    {ActionState::kRebooting, "Rebooting the device"},
}};

std::string_view state_name(ActionState state) {
  switch (state) {
    case ActionState::kInProgress:
      return "IN_PROGRESS";
    case ActionState::kFailed:
      return "FAILED";
    case ActionState::kRebooting:
      return "REBOOTING";
  }
  return "";
}

}  // namespace

StepState step_state(Step step) {
  return kSteps.at(static_cast<std::size_t>(step));
}

msg::Message progress_message(const msg::Message& request, Step step) {
  const auto [state, status] = step_state(step);
  boost::json::object data{{"actionState", state_name(state)}, {"actionStatus", status}};
  constexpr auto kType = msg::MessageType::kFirmwareUpdateProgress;
  switch (state) {
    case ActionState::kInProgress:
      return msg::new_partial(request, kType, std::move(data));
    case ActionState::kFailed:
      return msg::new_error(request, kType, std::move(data));
    case ActionState::kRebooting:
      break;
  }
  return msg::new_response(request, kType, std::move(data));
}

}  // namespace vx::firmware
