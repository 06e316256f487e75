#pragma once
// The logging facade of the VPN modules (admin RPC, session, operations, tunnel bridge). They log
// through whatever Logger start-up installs; until then everything is discarded, so the modules
// can be used (and tested) without the agent's logger.
//
//   vpn::infof("Connected to %s", host);
//   vpn::verbose(2).info("Sending ", size, " bytes");   // always debug severity
//
// The level given to verbose() is ignored. Texts are formatted here; a Logger receives the
// finished text and the position of the VPN module's call.
#include <functional>
#include <memory>
#include <string_view>

#include "core/gofmt.hpp"
#include "log/log.hpp"

namespace vx::log::vpn {

class Logger {
 public:
  virtual ~Logger() = default;
  virtual void debugf(Site site, std::string_view text) = 0;
  virtual void errorf(Site site, std::string_view text) = 0;
  virtual void infof(Site site, std::string_view text) = 0;
  virtual void warnf(Site site, std::string_view text) = 0;
};

// A Logger made of four functions; an empty function discards its lines.
class LoggerFunc final : public Logger {
 public:
  using Func = std::function<void(Site, std::string_view)>;

  LoggerFunc() = default;
  LoggerFunc(Func debugf_func, Func infof_func, Func warnf_func, Func errorf_func);

  void debugf(Site site, std::string_view text) override;
  void errorf(Site site, std::string_view text) override;
  void infof(Site site, std::string_view text) override;
  void warnf(Site site, std::string_view text) override;

 private:
  Func debugf_func_;
  Func infof_func_;
  Func warnf_func_;
  Func errorf_func_;
};

// Replaces the logger; null puts back the one that discards. Meant for start-up, but safe from
// any thread.
void set_logger(std::shared_ptr<Logger> logger);

// Installs the logger that writes through the agent's logger at debug, info, warning and error.
void install_agent_logger();

std::shared_ptr<Logger> current_logger();

template <class... A>
void info(At first, const A&... rest) {
  current_logger()->infof(first.site, core::gojoin(first.text, rest...));
}
template <class... A>
void error(At first, const A&... rest) {
  current_logger()->errorf(first.site, core::gojoin(first.text, rest...));
}
template <class... A>
void infof(At f, const A&... args) {
  current_logger()->infof(f.site, core::gofmt(f.text, args...));
}
template <class... A>
void errorf(At f, const A&... args) {
  current_logger()->errorf(f.site, core::gofmt(f.text, args...));
}

// The verbosity-qualified forms: whatever the level, they write at debug severity.
class Verbose {
 public:
  template <class... A>
  void info(At first, const A&... rest) const {
    current_logger()->debugf(first.site, core::gojoin(first.text, rest...));
  }
  template <class... A>
  void infof(At f, const A&... args) const {
    current_logger()->debugf(f.site, core::gofmt(f.text, args...));
  }
};

inline Verbose verbose(int /*level*/) {
  return {};
}

}  // namespace vx::log::vpn
