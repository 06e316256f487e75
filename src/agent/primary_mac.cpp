#include "agent/primary_mac.hpp"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log/log.hpp"

namespace vx::agent {

std::string primary_mac_address() {
  constexpr const char* kInterface = "eth0";
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    log::warningf("Unable to get interface eth0: %s", std::string(std::strerror(errno)));
    return {};
  }
  ifreq req{};
  std::strncpy(req.ifr_name, kInterface, IFNAMSIZ - 1);
  const int rc = ::ioctl(fd, SIOCGIFHWADDR, &req);
  const int err = errno;
  ::close(fd);
  if (rc != 0) {
    log::warningf("Unable to get interface eth0: %s",
                  err == ENODEV ? std::string("route ip+net: no such network interface")
                                : std::string(std::strerror(err)));
    return {};
  }
  std::string mac;
  for (int i = 0; i < 6; ++i) {
    if (i > 0) mac += ':';
    mac += core::gofmt(
        "%02x", static_cast<unsigned>(static_cast<unsigned char>(req.ifr_hwaddr.sa_data[i])));
  }
  return mac;
}

}  // namespace vx::agent
