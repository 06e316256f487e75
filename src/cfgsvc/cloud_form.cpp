#include "cfgsvc/cloud_form.hpp"

#include <map>
#include <string>
#include <utility>

namespace vx::cfgsvc {

namespace json = boost::json;

json::object to_cloud_form(const cfg::Settings& settings, std::string_view agent_version) {
  std::map<std::string, json::value, std::less<>> members;
  for (const auto& [section, keys] : settings) {
    json::object texts;
    for (const auto& [key, value] : keys) texts.emplace(key, value);
    members.emplace(section, std::move(texts));
  }
  members.insert_or_assign(std::string(kAgentVersionKey), json::value(agent_version));
  json::object form;
  for (auto& [name, value] : members) form.emplace(name, std::move(value));
  return form;
}

}  // namespace vx::cfgsvc
