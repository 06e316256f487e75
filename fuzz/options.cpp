// The agent's command line and environment, and the addresses start-up derives from them. The
// input is NUL-separated arguments; after an empty argument (two NULs in a row), NAME=VALUE
// entries of the environment.
#include "agent/options.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/derived_urls.hpp"
#include "localapi/api_address.hpp"
#include "wssconn/rules.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args;
  std::map<std::string, std::string, std::less<>> environment;
  bool in_environment = false;
  while (!input.empty()) {
    const auto end = input.find('\0');
    const auto item = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    if (in_environment) {
      const auto equals = item.find('=');
      if (equals != std::string_view::npos) {
        environment.insert_or_assign(std::string(item.substr(0, equals)),
                                     std::string(item.substr(equals + 1)));
      }
    } else if (item.empty()) {
      in_environment = true;
    } else {
      args.push_back(item);
    }
  }
  const vx::agent::EnvLookup env = [&](const char* name) -> std::optional<std::string> {
    const auto found = environment.find(std::string_view(name));
    if (found == environment.end()) return std::nullopt;
    return found->second;
  };
  auto options = vx::agent::parse_options(args, env);
  if (!options) return 0;
  const auto urls = vx::agent::derive_urls(options->url);
  (void)vx::wssconn::parse_address(urls.files);
  (void)vx::wssconn::parse_address(urls.streams);
  (void)vx::localapi::parse_api_address(options->api);
  return 0;
}
