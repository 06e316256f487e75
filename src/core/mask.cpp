#include "core/mask.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>

namespace vx::core {
namespace {

namespace json = boost::json;

bool holds_secret(const json::value& v) {
  return !v.is_null() && !(v.is_string() && v.get_string().empty());
}

bool is_secret_key(std::string_view key) {
  return key == "activationKey" || key == "BridgeCommand";
}

// The key inside an object of this name that holds a secret, or empty.
std::string_view secret_member_of(std::string_view object_name) {
  if (object_name == "web") return "pass";
  if (object_name == "Activation") return "key";
  return {};
}

void mask_in_place(json::value& v);

void mask_object(json::object& object) {
  for (auto& [key, value] : object) {
    if (is_secret_key(key)) {
      if (holds_secret(value)) value = kSecretMask;
      continue;
    }
    if (const auto member = secret_member_of(key); !member.empty() && value.is_object()) {
      if (auto* secret = value.get_object().if_contains(member); secret && holds_secret(*secret)) {
        *secret = kSecretMask;
      }
    }
    mask_in_place(value);
  }
}

void mask_in_place(json::value& v) {
  if (v.is_object()) {
    mask_object(v.get_object());
  } else if (v.is_array()) {
    for (auto& item : v.get_array()) mask_in_place(item);
  }
}

}  // namespace

json::value mask_secrets(const json::value& data) {
  json::value copy = data;
  mask_in_place(copy);
  return copy;
}

SettingsMap mask_secrets(const SettingsMap& settings) {
  SettingsMap copy = settings;
  if (auto web = copy.find("web"); web != copy.end()) {
    if (auto pass = web->second.find("pass"); pass != web->second.end() && !pass->second.empty()) {
      pass->second = kSecretMask;
    }
  }
  return copy;
}

}  // namespace vx::core
