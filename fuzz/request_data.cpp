// The readers of each request's "data" payload. The first byte picks the request; the rest is the
// payload's JSON text, decoded as the envelope decodes it (numbers as doubles).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cfgsvc/set_time.hpp"
#include "firmware/firmware_request.hpp"
#include "msg/message.hpp"
#include "remote/capture_command.hpp"
#include "remote/permission.hpp"
#include "remote/remote_commands.hpp"
#include "term/requests.hpp"
#include "tunnel/requests.hpp"

namespace {

using vx::msg::Data;

void open_tunnel(const Data& data) {
  (void)vx::tunnel::parse_open_tunnel(data);
  (void)vx::tunnel::connection_name(data);
}

void set_time(const Data& data) {
  (void)vx::cfgsvc::clock_setting(data);
}

void remote_command(const Data& data) {
  auto list = vx::remote::parse_command_list(data);
  if (!list || list->empty()) return;
  (void)vx::remote::is_allowed(list->front(), vx::remote::PermissionFlags{true, true});
  (void)vx::remote::parse_capture_command(*list);
}

void firmware_upgrade(const Data& data) {
  auto details = vx::firmware::read_details(data);
  if (!details) return;
  (void)vx::firmware::expected_size(details->size_text);
  (void)vx::firmware::download_allowed(details->url);
  (void)vx::firmware::image_file_name(details->url);
}

void terminal(const Data& data) {
  (void)vx::term::stream_id(data, vx::term::kOpenStartIdFailure);
  (void)vx::term::terminal_size(data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The envelope decoder gives the payload to the handlers; a frame whose payload it refuses
  // never reaches them.
  const std::string frame = std::string(R"({"data":)") + std::string(text) + "}";
  auto message = vx::msg::from_json(frame);
  if (!message) return 0;
  switch (data[0] % 5) {
    case 0:
      open_tunnel(message->data);
      break;
    case 1:
      set_time(message->data);
      break;
    case 2:
      remote_command(message->data);
      break;
    case 3:
      firmware_upgrade(message->data);
      break;
    default:
      terminal(message->data);
      break;
  }
  return 0;
}
