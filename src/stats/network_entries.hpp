#pragma once
// The lan, wan and gateway entries of the periodic report, picked from the interface and routing
// tables (see stats_sources.hpp for their JSON forms).
#include <boost/json/object.hpp>
#include <string>

namespace vx::stats {

// An interface record with the given name and every other field empty, false or zero: what the
// report shows for an interface the table lacks.
boost::json::object empty_interface(std::string name);

// eth0's record; without one, an empty record with an empty name.
boost::json::object lan_interface(const boost::json::object& interfaces);

// wwan0's record, else wwan1's, else an empty record named "wan".
boost::json::object wan_interface(const boost::json::object& interfaces);

// The gateway of the first route visited whose flags contain G; empty when none has it.
std::string default_gateway(const boost::json::object& routes);

}  // namespace vx::stats
