#pragma once
// The initial statistics report: the identity of the cellular radio and of the unit.
#include <boost/json/object.hpp>
#include <string>
#include <string_view>

#include "stats/stats_sources.hpp"

namespace vx::stats {

// A fixed-width field as text: every byte of it, less the zero bytes at both ends (zero bytes
// inside stay).
std::string zero_trimmed(std::string_view field);

// The radio card's model name from `path` (/sys/bus/usb/devices/1-2/product on the gateway)
// without line feeds at either end; empty, after an error log, when it cannot be read.
std::string read_radio_card_model(const std::string& path);

// Keys imei, phone, radio, firmwareCarrier, radioCardModel, sn.
boost::json::object get_init_stats_data(const DeviceIdentity& identity,
                                        const std::string& radio_model_file);

}  // namespace vx::stats
