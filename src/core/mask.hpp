#pragma once
// Masking of secrets in the data that log lines echo: whole /manager envelopes, request data,
// configuration maps and the agent state file. Callers mask a copy just before logging; the
// data itself is never changed.
//
// Secret values: `pass` inside an object named `web` (the web interface password), `key` inside
// an object named `Activation` (the activation key as the state file keeps it), and the values of
// `activationKey` and `BridgeCommand` (the latter carries the credentials of a cascade
// connection). They are found at any depth, inside nested objects and arrays.
//
// An empty text or null is left as it is: it holds no secret, and seeing it tells a reader that,
// for example, a deactivation came with an empty key.
#include <boost/json/value.hpp>
#include <map>
#include <string>
#include <string_view>

namespace vx::core {

inline constexpr std::string_view kSecretMask = "******";

// Section name to (key name to text): the configuration as the store gives it.
using SettingsMap = std::map<std::string, std::map<std::string, std::string>>;

boost::json::value mask_secrets(const boost::json::value& data);

// The same for a configuration map: the web password is masked.
SettingsMap mask_secrets(const SettingsMap& settings);

}  // namespace vx::core
