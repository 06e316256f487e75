#pragma once
// JSON text of the records written on /manager. Boost.JSON's own serializer is not used for the
// wire because it writes doubles in exponent form (9.0 as "9E0", which the cloud has never been
// sent), writes non-finite doubles as invalid JSON and copies invalid UTF-8 into the text, which
// makes a WebSocket text frame invalid and gets the connection closed by the server.
//
// Here: object keys in insertion order, no white space, numbers in their shortest form with an
// exponent only below 1e-6 or from 1e21 on (9, 0.5, 1e+21, 1.5e-7), non-finite numbers as null,
// invalid UTF-8 replaced by U+FFFD.
#include <boost/json/value.hpp>
#include <string>

namespace vx::msg {

void write_json(std::string& out, const boost::json::value& value);

std::string to_json_text(const boost::json::value& value);

}  // namespace vx::msg
