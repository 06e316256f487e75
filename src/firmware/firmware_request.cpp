#include "firmware/firmware_request.hpp"

#include <algorithm>
#include <cctype>

#include "core/go_number.hpp"
#include "log/log.hpp"

namespace vx::firmware {

namespace {

constexpr std::string_view kImageEnding = "img";

std::optional<std::string> text_member(const msg::Data& data, std::string_view key) {
  const auto* value = data ? data->if_contains(key) : nullptr;
  const auto* text = value != nullptr ? value->if_string() : nullptr;
  if (text == nullptr) return std::nullopt;
  return std::string(*text);
}

bool is_image_name(const std::string& name) {
  return name.size() > kImageEnding.size() && name.ends_with(kImageEnding) &&
         std::none_of(name.begin(), name.end(),
                      [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

std::optional<FirmwareDetails> read_details(const msg::Data& data) {
  auto url = text_member(data, "secureDownloadUrl");
  if (!url) return std::nullopt;
  FirmwareDetails details{std::move(*url), {}, {}, {}};
  if (auto version = text_member(data, "desiredFirmwareVersion")) {
    details.version = std::move(*version);
  } else {
    log::info("firmwareVersion is not available in message");
  }
  if (auto md5 = text_member(data, "downloadMD5")) {
    details.expected_md5 = std::move(*md5);
  } else {
    log::info("md5 is not available in message");
  }
  if (auto size = text_member(data, "downloadSize")) {
    details.size_text = std::move(*size);
  } else {
    log::info("fileSize is not available in message");
  }
  return details;
}

Expected<std::int64_t> expected_size(const std::string& size_text) {
  if (size_text.empty()) return -1;
  auto size = core::parse_int(size_text);
  if (!size) return size;
  if (*size < 0) return fail("downloadSize is not a byte count: " + size_text);
  return size;
}

bool download_allowed(std::string_view url) {
  return url.starts_with("http://") || url.starts_with("https://") || url.starts_with("ftp://");
}

Expected<std::string> image_file_name(std::string_view url) {
  const auto slash = url.rfind('/');
  const auto name = slash == std::string_view::npos ? url : url.substr(slash + 1);
  if (name.empty()) return fail("URL link for the image location is empty");
  return std::string(name);
}

std::vector<std::string> image_files(const std::vector<std::string>& names) {
  std::vector<std::string> images;
  std::copy_if(names.begin(), names.end(), std::back_inserter(images), is_image_name);
  return images;
}

}  // namespace vx::firmware
