#pragma once
// The steps of a firmware upgrade as the cloud follows them: FirmwareUpdateProgress messages
// with an actionState (IN_PROGRESS, FAILED, REBOOTING) and the step's status text.
#include <string_view>

#include "msg/message.hpp"

namespace vx::firmware {

enum class Step : int {
  kDownloading = 0,
  kDownloaded = 1,
  kDownloadError = 2,
  kUnableToDownload = 3,
  kMoving = 4,
  kMoved = 5,
  kMoveFailed = 6,
  kRebooting = 7,
};

enum class ActionState : int { kInProgress = 0, kFailed = 1, kRebooting = 2 };

struct StepState {
  ActionState state;
  std::string_view status;
};

StepState step_state(Step step);

// The progress message answering `request`: IN_PROGRESS is a partial answer (Pending), FAILED
// the failed answer, REBOOTING the completed one.
msg::Message progress_message(const msg::Message& request, Step step);

}  // namespace vx::firmware
