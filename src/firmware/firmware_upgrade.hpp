#pragma once
// The cloud's UpdateFirmware: removes old images from the download directory, has the gateway's
// download tool fetch the new one there, checks its MD5 digest and size, moves it to the fixed
// image path where the gateway's boot picks it up, and reboots through the system facade. Each
// step is reported to the cloud (see progress.hpp); every upgrade that starts ends with exactly
// one final message, FAILED or REBOOTING.
//
// One upgrade at a time: a second request while one runs is refused at once with FAILED, since
// both would download into the same directory. A failed upgrade removes the file it downloaded,
// so that nothing it leaves can stand in for, or block, a later download.
//
// The dispatcher runs each request on a task of its own; the download is a child process
// awaited on the loop and the digest is computed on the blocking pool.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>

#include "core/chan.hpp"
#include "core/offload.hpp"
#include "core/paths.hpp"
#include "firmware/progress.hpp"
#include "msg/message.hpp"
#include "msg/outgoing.hpp"
#include "sys/system.hpp"

namespace vx::firmware {

using Request = std::shared_ptr<const msg::Message>;
using SendChannel = core::Chan<std::shared_ptr<const msg::Outgoing>>;

struct UpgradeSettings {
  // Where the image is downloaded: the agent's working directory.
  std::string download_dir;
  // The download tool, the image path and its directory.
  const core::Paths* paths = nullptr;
};

class FirmwareUpgrade {
 public:
  // `system`, `pool` and the paths must outlive the service.
  FirmwareUpgrade(boost::asio::any_io_executor executor, sys::System& system,
                  core::BlockingPool& pool, UpgradeSettings settings, SendChannel send);

  boost::asio::awaitable<void> handle_firmware_upgrade_request(Request request);

 private:
  class Run;

  boost::asio::awaitable<void> send_progress(const msg::Message& request, Step step);
  template <class F>
  auto offload(F fn) {
    return core::offload(pool_, std::move(fn));
  }

  boost::asio::any_io_executor executor_;
  sys::System& system_;
  core::BlockingPool& pool_;
  UpgradeSettings settings_;
  SendChannel send_;
  bool upgrading_ = false;
};

}  // namespace vx::firmware
