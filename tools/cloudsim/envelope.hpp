#pragma once
// The /manager JSON as the cloud side sees it, read and written with Boost.JSON directly: vx-cloud
// is an independent peer of the agent and shares none of its message code, so a fault there is
// not mirrored here.
#include <boost/json/value.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.hpp"

namespace vx::cloudsim {

// A device's ClientConnect or ClientReConnect registration.
struct Registration {
  std::string client_id;
  std::string class_name;  // the @class text after its last '.'
  boost::json::value attributes;
};

// Any other message. Each field is the text of its key; a key of another JSON kind shows as its
// JSON text (a numeric type as 9); a missing key is empty.
struct Envelope {
  std::string type;
  std::string state;
  std::string request_id;
  std::string json;  // the whole message, compact
};

using ManagerMessage = std::variant<Registration, Envelope>;

// Fails on text that is not a JSON object and on a registration without a clientId text.
Expected<ManagerMessage> read_manager_message(std::string_view text);

// A request as the cloud sends it: keys in the envelope's order, state "None" (a request has no
// outcome yet), partial false. `data` is an object or null.
std::string make_request(std::string_view request_id, std::string_view device_id,
                         std::string_view type, const boost::json::value& data);

}  // namespace vx::cloudsim
