#pragma once
// What differs between the cached configuration and a fresh one, in the two shapes the service
// needs: whole sections for the cloud, single keys for the services that must take them up.
#include <map>
#include <set>
#include <string>

#include "cfg/settings.hpp"

namespace vx::cfgsvc {

// Section name to the names of its changed keys.
using ChangedKeys = std::map<std::string, std::set<std::string>>;

// The sections of `fresh` that are new or hold other keys or values than in `cached`, with their
// fresh content. A section that disappeared is not reported: a notification only carries content.
cfg::Settings changed_sections(const cfg::Settings& cached, const cfg::Settings& fresh);

// The keys of `cached` that `fresh` lacks or holds with another value. Keys and sections that
// only `fresh` has are not included: nothing running can depend on a setting that did not exist.
ChangedKeys changed_keys(const cfg::Settings& cached, const cfg::Settings& fresh);

}  // namespace vx::cfgsvc
