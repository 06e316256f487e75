#pragma once
// One line of the kernel routing table as the routing tool reports it. The statistics report
// takes its default gateway from the table.
#include <boost/json/object.hpp>
#include <map>
#include <string>

#include "core/gofmt.hpp"

namespace vx::netinfo {

// Every column as the tool printed it.
struct RouteEntryData {
  std::string destination;
  std::string gateway;
  std::string genmask;
  std::string flags;  // e.g. "UG"
  std::string metric;
  std::string references;
  std::string use;
  std::string interface;

  bool operator==(const RouteEntryData&) const = default;
};

// Destination to its route; of two lines with the same destination the later one is kept.
using RouteTable = std::map<std::string, RouteEntryData>;

// Keys in the order name (the destination), gateway, genmask, flags, metric, references, use,
// interface.
boost::json::object to_json(const RouteEntryData& entry);
// Each destination to its route's JSON form.
boost::json::object to_json(const RouteTable& table);

// %v: the field values in braces; %+v with their names.
void go_render(std::string& out, const RouteEntryData& entry, const core::GoSpec& spec);

}  // namespace vx::netinfo
