#include "localapi/api_address.hpp"

#include <boost/url/parse.hpp>
#include <cctype>

#include "core/gofmt.hpp"
#include "log/log.hpp"

namespace vx::localapi {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

Expected<ApiAddress> parse_api_address(std::string_view address) {
  auto url = boost::urls::parse_uri_reference(address);
  if (!url) {
    log::errorf("Failed to parse address %s", address);
    return fail(core::gofmt("parse %q: %s", address, url.error().message()));
  }
  const std::string scheme = lower(url->scheme());
  log::infof("Parsed URL scheme=%s host=%s path=%s", scheme,
             std::string(url->encoded_host_and_port()), url->path());
  ApiAddress parsed;
  if (scheme == "tcp" || scheme.empty()) {
    parsed.network = Network::tcp;
    parsed.host = url->host_address();
    parsed.port = std::string(url->port());
  } else if (scheme == "unix") {
    parsed.network = Network::unix_socket;
    parsed.path = url->path();
  } else {
    return fail(core::gofmt("Invalid protocol %s", address));
  }
  return parsed;
}

}  // namespace vx::localapi
