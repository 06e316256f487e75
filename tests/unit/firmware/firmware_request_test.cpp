#include "firmware/firmware_request.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <string>
#include <vector>

#include "firmware/progress.hpp"

namespace vx::firmware {
namespace {

TEST(FirmwareRequestTest, DetailsFromTheRequestData) {
  const auto full = read_details(boost::json::parse(
                                     R"({"secureDownloadUrl":"http://h/fw.img",
                                         "desiredFirmwareVersion":"3.2.146",
                                         "downloadMD5":"abc","downloadSize":"12"})")
                                     .as_object());
  ASSERT_TRUE(full);
  EXPECT_EQ(full->url, "http://h/fw.img");
  EXPECT_EQ(full->version, "3.2.146");
  EXPECT_EQ(full->expected_md5, "abc");
  EXPECT_EQ(full->size_text, "12");
  const auto bare = read_details(
      boost::json::parse(R"({"secureDownloadUrl":"http://h/fw.img","downloadSize":12})")
          .as_object());
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->expected_md5, "");
  EXPECT_EQ(bare->size_text, "");
  EXPECT_FALSE(read_details(boost::json::parse(R"({"secureDownloadUrl":5})").as_object()));
  EXPECT_FALSE(read_details(std::nullopt));
}

TEST(FirmwareRequestTest, ExpectedSizes) {
  EXPECT_EQ(expected_size(""), -1);
  EXPECT_EQ(expected_size("307200"), 307200);
  EXPECT_FALSE(expected_size("12kB"));
  EXPECT_FALSE(expected_size("-5"));
}

TEST(FirmwareRequestTest, OnlyNetworkUrlsGoToTheDownloadTool) {
  struct Case {
    std::string url;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"http://h/fw.img", true},
      {"https://h/fw.img", true},
      {"ftp://h/fw.img", true},
      {"-O/etc/passwd", false},
      {"--post-file=/x", false},
      {"file:///etc/fw.img", false},
      {"", false},
      {"HTTP://h/fw.img", false},
      {" http://h/fw.img", false},
      {"h/fw.img", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(download_allowed(c.url), c.allowed);
  }
}

TEST(FirmwareRequestTest, ImageFileNameIsTheLastPathSegment) {
  EXPECT_EQ(image_file_name("http://h/images/fw.img").value_or("error"), "fw.img");
  EXPECT_EQ(image_file_name("http://h/fw.img?token=1").value_or("error"), "fw.img?token=1");
  EXPECT_EQ(image_file_name("fw.img").value_or("error"), "fw.img");
  EXPECT_EQ(image_file_name("http://h/images/").error().message(),
            "URL link for the image location is empty");
  EXPECT_EQ(image_file_name("").error().message(), "URL link for the image location is empty");
}

TEST(FirmwareRequestTest, OnlyWholeNamesAreImages) {
  const std::vector<std::string> names = {
      "fw.img", "notes.txt", "fw.img?token=1", "old1.img", "img",
      ".img",   "a img",     "fw.imgx",        "x_img",    "fw.IMG",
  };
  EXPECT_EQ(image_files(names), (std::vector<std::string>{"fw.img", "old1.img", ".img", "x_img"}));
}

TEST(ProgressTest, StatesTextsAndAnswerKinds) {
  msg::Message request;
  request.request_id = "r1";
  request.device_id = "VX1";
  struct Case {
    Step step;
    std::string state;
    std::string status;
    msg::MessageState message_state;
    bool partial;
  };
  const std::vector<Case> cases = {
      {Step::kDownloading, "IN_PROGRESS", "Downloading the new firmware file",
       msg::MessageState::kPending, true},
      {Step::kDownloaded, "IN_PROGRESS", "Successfully downloaded the firmware file ",
       msg::MessageState::kPending, true},
      {Step::kDownloadError, "FAILED", "Error while downloading the firmware file",
       msg::MessageState::kFailed, false},
      {Step::kUnableToDownload, "FAILED", "Unable to Download the file", msg::MessageState::kFailed,
       false},
      {Step::kMoving, "IN_PROGRESS", "Moving the firmware file to correct location",
       msg::MessageState::kPending, true},
      {Step::kMoved, "IN_PROGRESS", "Firmware file moved successfully", msg::MessageState::kPending,
       true},
      {Step::kMoveFailed, "FAILED", "Failed to move the firmware file", msg::MessageState::kFailed,
       false},
      {Step::kRebooting, "REBOOTING", "Rebooting the device", msg::MessageState::kCompleted, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const auto message = progress_message(request, c.step);
    EXPECT_EQ(message.type, msg::MessageType::kFirmwareUpdateProgress);
    EXPECT_EQ(message.request_id, "r1");
    EXPECT_EQ(message.device_id, "VX1");
    EXPECT_EQ(message.state, c.message_state);
    EXPECT_EQ(message.partial, c.partial);
    EXPECT_EQ(message.data,
              (boost::json::object{{"actionState", c.state}, {"actionStatus", c.status}}));
  }
}

}  // namespace
}  // namespace vx::firmware
