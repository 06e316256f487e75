#include "avro/codecs.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "avro/assets.hpp"
#include "core/gofmt.hpp"
#include "log/log.hpp"

namespace vx::avro {
namespace {

namespace json = boost::json;

// Full name to text, in full-name order; a later text of the same name replaces an earlier one.
// Schema texts are small and few, so the repeated replacing costs nothing worth noting.
Expected<std::map<std::string, std::string>> inline_named_types(
    const std::vector<std::string>& texts) {
  std::map<std::string, std::string> by_name;
  for (const auto& text : texts) {
    boost::system::error_code ec;
    const json::value v = json::parse(text, ec);
    if (ec) return fail(core::gofmt("Failed to unmarshall JSON Avro schema: %v", ec.message()));
    const auto* object = v.if_object();
    const auto* ns = object ? object->if_contains("namespace") : nullptr;
    const auto* name = object ? object->if_contains("name") : nullptr;
    if (!ns || !ns->is_string() || !name || !name->is_string()) {
      return fail("Failed to unmarshall JSON Avro schema: no top-level namespace and name");
    }
    by_name[std::string(ns->get_string()) + "." + std::string(name->get_string())] = text;
  }
  for (const auto& entry : by_name) {
    const std::string quoted = "\"" + entry.first + "\"";
    for (auto& [other, text] : by_name) {
      // A type's own name inside its text stays a reference to itself.
      if (other == entry.first) continue;
      for (auto at = text.find(quoted); at != std::string::npos;
           at = text.find(quoted, at + entry.second.size())) {
        text.replace(at, quoted.size(), entry.second);
      }
    }
  }
  return by_name;
}

}  // namespace

Expected<void> Codecs::initialize(std::vector<std::string> json_schemas) {
  auto envelope = asset(kMessageAsset);
  if (!envelope) return tl::unexpected(envelope.error());
  json_schemas.push_back(std::move(*envelope));
  auto texts = inline_named_types(json_schemas);
  if (!texts) return tl::unexpected(texts.error());
  for (const auto& [full_name, text] : *texts) {
    auto schema = parse_schema(text);
    if (!schema) return tl::unexpected(schema.error());
    schemas_[full_name] = std::move(*schema);
  }
  return {};
}

std::shared_ptr<const Schema> Codecs::find(std::string_view full_name) const {
  if (auto it = schemas_.find(full_name); it != schemas_.end()) return it->second;
  return nullptr;
}

Expected<void> initialize_schemas(Codecs& codecs) {
  auto texts = load_stream_schemas();
  if (!texts) return tl::unexpected(texts.error());
  auto result = codecs.initialize(std::move(*texts));
  if (!result) log::errorf("Error initializing schemas: %v", result.error());
  return result;
}

}  // namespace vx::avro
