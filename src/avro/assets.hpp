#pragma once
// Lookup of the built-in schema texts.
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace vx::avro {

// The envelope's own schema.
inline constexpr std::string_view kMessageAsset = "Message.avsc";

// The text of a built-in asset; a backslash in the name reads as a slash. Fails with
// "Asset <name> not found".
Expected<std::string> asset(std::string_view name);

// The body schemas of the streaming endpoints, in the table's order.
std::vector<std::string> stream_schema_assets();

// The texts of the body schemas, handed to Codecs::initialize at start-up. Fails with "Unable to
// load Gateway schema: <error>"; logs "Loaded schema: [names]".
Expected<std::vector<std::string>> load_stream_schemas();

}  // namespace vx::avro
