#pragma once
// What the statistics notifier reads, taken from the gateway's network inspection, device
// counters and configuration service.
#include "cfgsvc/config_service.hpp"
#include "core/paths.hpp"
#include "stats/config_access.hpp"
#include "stats/stats_sources.hpp"

namespace vx::agent {

stats::StatsSources gateway_stats_sources(const core::Paths& paths);

stats::ConfigAccess stats_config_access(cfgsvc::Config& config);

}  // namespace vx::agent
