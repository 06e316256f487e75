#pragma once
// The configuration as the cloud sees it in GetConfigurationResponse and
// UpdateConfigurationNotify: one object of texts per section, plus the agent's version.
#include <boost/json/object.hpp>
#include <string_view>

#include "cfg/settings.hpp"

namespace vx::cfgsvc {

inline constexpr std::string_view kAgentVersionKey = "agentVersion";

// Members in name order, `agentVersion` among them, so that one configuration always gives one
// text. Values are taken as given: the caller puts the exchanged form of the password in first.
boost::json::object to_cloud_form(const cfg::Settings& settings, std::string_view agent_version);

}  // namespace vx::cfgsvc
