#pragma once
// What the statistics notifier reads, taken from the gateway's network inspection, device
// counters and configuration service.
#include "cfgsvc/config_service.hpp"
#include "core/paths.hpp"
#include "core/tool_runner.hpp"
#include "stats/config_access.hpp"
#include "stats/stats_sources.hpp"

namespace vx::agent {

// The gateway's tools run through `tools`, which must outlive the sources.
stats::StatsSources gateway_stats_sources(const core::Paths& paths, core::ToolRunner& tools);

stats::ConfigAccess stats_config_access(cfgsvc::Config& config);

}  // namespace vx::agent
