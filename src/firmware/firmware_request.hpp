#pragma once
// What an UpdateFirmware request asks for, and the pure rules of the download: which URLs the
// download tool may be given, the image file name a URL gives, which downloaded files are
// images. The upgrade itself is in firmware_upgrade.hpp.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "msg/message.hpp"

namespace vx::firmware {

struct FirmwareDetails {
  std::string url;
  std::string version;       // only logged
  std::string expected_md5;  // lowercase hexadecimal; empty: no digest check
  std::string size_text;     // a decimal byte count; empty: no size check
};

// Nothing when the request has no "secureDownloadUrl" text; absent optional keys are logged and
// left empty.
std::optional<FirmwareDetails> read_details(const msg::Data& data);

// The expected size: -1 (no check) without one; fails when the text is not a decimal count.
Expected<std::int64_t> expected_size(const std::string& size_text);

// The URL goes to the download tool as an argument: only http://, https:// and ftp:// URLs are
// handed over, so that no URL is read as one of the tool's options or a local file.
bool download_allowed(std::string_view url);

// The last path segment of the URL, where the download tool stores it. Fails with "URL link for
// the image location is empty" when that is empty.
Expected<std::string> image_file_name(std::string_view url);

// The image files among a directory's entry names, in the order given: names of at least four
// characters ending in "img", without blanks. Only whole names count, so a listed name is always
// a file that is there.
std::vector<std::string> image_files(const std::vector<std::string>& names);

}  // namespace vx::firmware
