#pragma once
// A private network namespace for one test, so that it can add links and move them up and down
// without touching the machine. Needs root (CI runs as root); a test skips without it.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vx::netinfo::fixtures {

// Moves the calling thread (the test's event loop and every child it starts) into a fresh
// network namespace, which holds only a loopback that is down, and back again at the end. The
// links made inside vanish with it.
class NetworkNamespace {
 public:
  NetworkNamespace() : original_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
    entered_ = original_ >= 0 && ::unshare(CLONE_NEWNET) == 0;
  }
  ~NetworkNamespace() {
    if (entered_) ::setns(original_, CLONE_NEWNET);
    if (original_ >= 0) ::close(original_);
  }
  NetworkNamespace(const NetworkNamespace&) = delete;
  NetworkNamespace& operator=(const NetworkNamespace&) = delete;

  // False without the privilege to make one, or without iproute2 to set it up.
  bool usable() const { return entered_ && ip("-V"); }

  // Runs iproute2's `ip` with `args`; true when it succeeds.
  static bool ip(const std::string& args) {
    return std::system(("ip " + args + " >/dev/null 2>&1").c_str()) == 0;
  }

 private:
  int original_;
  bool entered_ = false;
};

}  // namespace vx::netinfo::fixtures
