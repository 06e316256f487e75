#pragma once
// The table of parsed schemas by full name ("com.vantrex.avro.GetFile"), filled once at start-up
// and only read afterwards: messages, builders and readers look their schemas up here. Start-up
// owns the one table; every user holds a reference that the table outlives.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "avro/schema.hpp"
#include "core/error.hpp"

namespace vx::avro {

inline constexpr std::string_view kMessageType = "com.halvera.avro.Message";

class Codecs {
 public:
  // Adds the envelope's schema to `json_schemas`, makes every text self-contained (a named type
  // another text defines is put in place of its quoted name) and parses each. The first failure
  // is returned; schemas parsed before it stay. A text that is not JSON fails with "Failed to
  // unmarshall JSON Avro schema: <error>" before anything is parsed.
  Expected<void> initialize(std::vector<std::string> json_schemas);

  // None when the table has no such schema.
  std::shared_ptr<const Schema> find(std::string_view full_name) const;

 private:
  std::map<std::string, std::shared_ptr<const Schema>, std::less<>> schemas_;
};

// Start-up: the built-in body schemas and the envelope. A failure is logged ("Error initializing
// schemas: <error>") and returned; the agent runs on with whatever was parsed.
Expected<void> initialize_schemas(Codecs& codecs);

}  // namespace vx::avro
