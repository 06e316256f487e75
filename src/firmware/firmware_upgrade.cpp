#include "firmware/firmware_upgrade.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "core/dir_names.hpp"
#include "core/process.hpp"
#include "core/scope_exit.hpp"
#include "core/spawn.hpp"
#include "firmware/firmware_request.hpp"
#include "firmware/progress.hpp"
#include "log/log.hpp"
#include "net/md5_file.hpp"

namespace vx::firmware {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

// A download over a slow cellular link takes minutes; one still running after this long is
// taken to hang, so that it cannot keep every later upgrade out. Real time: it does not scale.
constexpr core::TimeLimit kDownloadLimit{std::chrono::hours(1), std::chrono::seconds(5)};

Expected<std::vector<std::string>> list_image_files(const std::string& dir) {
  auto names = core::dir_names(dir);
  if (!names) {
    log::error("Failed to read from:", dir);
    return tl::unexpected(names.error());
  }
  auto images = image_files(*names);
  log::info("Got the fileList as: ", images);
  return images;
}

Expected<void> remove_old_images(const std::string& dir) {
  auto images = list_image_files(dir);
  if (!images) return tl::unexpected(images.error());
  if (images->empty()) log::info("old File doesn't exist");
  for (const auto& name : *images) {
    std::error_code ec;
    fs::remove(fs::path(dir) / name, ec);
    log::info("removed file:", name);
    if (ec) {
      log::error("Failed to remove file:", ec.message());
      return fail(ec.message());
    }
    log::info("Successfully removed old file:", name);
  }
  return {};
}

Expected<void> verify_md5_and_size(const std::string& path, const std::string& expected_md5,
                                   std::int64_t expected_size) {
  log::info("Verifying file Md5 and size");
  if (!expected_md5.empty()) {
    auto md5 = net::md5_hex_of_file(path);
    if (!md5) return tl::unexpected(md5.error());
    log::info("md5 computed for the file downloaded: ", *md5);
    if (*md5 != expected_md5) return fail("Md5 expected and for downloaded file are different");
  } else {
    log::info("Skipping Md5 verification as it was not provided in request");
  }
  if (expected_size == -1) {
    log::info("Skipping size verification as it was not provided request");
    return {};
  }
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) {
    log::error("Error while getting stats of the file", ec.message());
    return fail(ec.message());
  }
  log::info("Total bytes Downloaded :", static_cast<std::int64_t>(size));
  if (static_cast<std::int64_t>(size) != expected_size) {
    return fail("FileSize expected and for downloaded file are different");
  }
  return {};
}

// A rename, or where the download directory is on another file system than the image path, a
// copy and a removal.
Expected<void> move_file(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec == std::errc::cross_device_link) {
    ec.clear();
    if (fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) fs::remove(from, ec);
  }
  if (ec) return fail(ec.message());
  return {};
}

asio::awaitable<void> reboot(sys::System& system) {
  (void)co_await system.reboot();
}

}  // namespace

// One upgrade, from the first progress message to the last.
class FirmwareUpgrade::Run {
 public:
  Run(FirmwareUpgrade& service, Request request, FirmwareDetails details,
      std::int64_t expected_size)
      : service_(service),
        request_(std::move(request)),
        details_(std::move(details)),
        expected_size_(expected_size),
        dir_(service.settings_.download_dir) {}

  // Downloads, checks and installs the image; on failure the final FAILED message is sent.
  asio::awaitable<Expected<void>> download() {
    log::info("Downloading from url:", details_.url);
    co_await send(Step::kDownloading);
    auto removed = co_await service_.offload([dir = dir_] { return remove_old_images(dir); });
    if (!removed) co_return co_await failed(Step::kDownloadError, removed.error());
    auto name = image_file_name(details_.url);
    if (!name) {
      log::errorf("Failed to get the fileName err: %v", name.error());
      co_return co_await failed(Step::kUnableToDownload, name.error());
    }
    name_ = *name;
    auto fetched = co_await fetch();
    if (!fetched) {
      log::errorf("Error while downloading the file: %v", fetched.error());
      co_return co_await failed(Step::kDownloadError, fetched.error());
    }
    log::notice("Finished downloading");
    auto images = co_await service_.offload([dir = dir_] { return list_image_files(dir); });
    if (!images || images->empty()) {
      Error error = images ? Error("File not Downloaded") : images.error();
      log::error("File failed to download -", error);
      co_return co_await failed(Step::kUnableToDownload, std::move(error));
    }
    auto verified = co_await service_.offload(
        [path = dir_ + "/" + name_, md5 = details_.expected_md5, size = expected_size_] {
          return verify_md5_and_size(path, md5, size);
        });
    if (!verified) {
      log::error("Error: ", verified.error());
      co_return co_await failed(Step::kDownloadError, verified.error());
    }
    co_await send(Step::kDownloaded);
    co_await send(Step::kMoving);
    co_return co_await install(*images);
  }

 private:
  asio::awaitable<Expected<void>> fetch() {
    core::ChildOptions options;
    options.working_dir = dir_;
    auto child =
        core::start(service_.executor_, service_.settings_.paths->wget(), {details_.url}, options);
    if (!child) co_return tl::unexpected(child.error());
    auto status = co_await child->wait(kDownloadLimit);
    if (!status) co_return tl::unexpected(status.error());
    if (!status->success()) co_return fail(status->text());
    co_return Expected<void>();
  }

  asio::awaitable<Expected<void>> install(const std::vector<std::string>& images) {
    if (std::find(images.begin(), images.end(), name_) == images.end()) {
      auto error =
          Error(core::gofmt("Right file not found on the device after download: %v", images));
      log::error(error.message());
      co_return co_await failed(Step::kMoveFailed, std::move(error));
    }
    log::notice("Installing Firmware image: ", name_);
    log::infof("Moving the file (%s) to right location", name_);
    auto moved = co_await service_.offload(
        [from = dir_ + "/" + name_, to = service_.settings_.paths->firmware_image_file()] {
          return move_file(from, to);
        });
    if (!moved) {
      log::error("Failed to move the file to right location:", moved.error());
      co_return co_await failed(Step::kMoveFailed, moved.error());
    }
    co_await send(Step::kMoved);
    co_return Expected<void>();
  }

  // Sends the final FAILED message and removes what the download left.
  asio::awaitable<Expected<void>> failed(Step step, Error error) {
    if (!name_.empty()) {
      co_await service_.offload([path = dir_ + "/" + name_] {
        std::error_code ec;
        fs::remove(path, ec);
      });
    }
    co_await send(step);
    co_return tl::unexpected(std::move(error));
  }

  asio::awaitable<void> send(Step step) { co_await service_.send_progress(*request_, step); }

  FirmwareUpgrade& service_;
  Request request_;
  FirmwareDetails details_;
  std::int64_t expected_size_;
  std::string dir_;
  std::string name_;
};

FirmwareUpgrade::FirmwareUpgrade(asio::any_io_executor executor, sys::System& system,
                                 core::BlockingPool& pool, UpgradeSettings settings,
                                 SendChannel send)
    : executor_(std::move(executor)),
      system_(system),
      pool_(pool),
      settings_(std::move(settings)),
      send_(std::move(send)) {}

asio::awaitable<void> FirmwareUpgrade::handle_firmware_upgrade_request(Request request) {
  auto details = read_details(request->data);
  if (!details) {
    log::error("Failed to retrieve secureURL");
    co_return;
  }
  log::infof("Received firmware install request, url: %s,newVersion: %s md5: %v, fileSize: %v",
             details->url, details->version, details->expected_md5, details->size_text);
  log::notice("WSSCONN:Received firmware install request, url:" + details->url +
              ", newVersion:" + details->version + ", md5:" + details->expected_md5 +
              ", fileSize:" + details->size_text);
  if (upgrading_) {
    log::error("Firmware upgrade refused: another upgrade is running");
    co_await send_progress(*request, Step::kUnableToDownload);
    co_return;
  }
  if (!download_allowed(details->url)) {
    log::errorf("Firmware upgrade refused: %q is not an http, https or ftp URL", details->url);
    co_await send_progress(*request, Step::kUnableToDownload);
    co_return;
  }
  const auto size = expected_size(details->size_text);
  if (!size) {
    log::errorf("Firmware upgrade refused: downloadSize: %v", size.error());
    co_await send_progress(*request, Step::kDownloadError);
    co_return;
  }
  upgrading_ = true;
  Expected<void> downloaded;
  {
    const core::ScopeExit done([this] { upgrading_ = false; });
    Run run(*this, request, std::move(*details), *size);
    downloaded = co_await run.download();
  }
  if (!downloaded) {
    log::error("Fail to download using URL ", downloaded.error());
    co_return;
  }
  co_await send_progress(*request, Step::kRebooting);
  core::spawn(executor_, reboot(system_), "firmware reboot");
}

asio::awaitable<void> FirmwareUpgrade::send_progress(const msg::Message& request, Step step) {
  auto message = progress_message(request, step);
  log::info("Sending response:", message.data ? boost::json::value(*message.data) : nullptr);
  co_await send_.send(std::make_shared<const msg::Outgoing>(std::move(message)));
}

}  // namespace vx::firmware
