#include "log/vpn_log.hpp"

#include <mutex>
#include <utility>

namespace vx::log::vpn {
namespace {

std::mutex logger_mutex;
std::shared_ptr<Logger> installed;  // guarded by logger_mutex; null means discard

const std::shared_ptr<Logger>& discarding_logger() {
  static const std::shared_ptr<Logger> dummy = std::make_shared<LoggerFunc>();
  return dummy;
}

void call(const LoggerFunc::Func& func, Site site, std::string_view text) {
  if (func) func(site, text);
}

LoggerFunc::Func writer_at(Severity severity) {
  return [severity](Site site, std::string_view text) { log::write(severity, site, text); };
}

}  // namespace

LoggerFunc::LoggerFunc(Func debugf_func, Func infof_func, Func warnf_func, Func errorf_func)
    : debugf_func_(std::move(debugf_func)),
      infof_func_(std::move(infof_func)),
      warnf_func_(std::move(warnf_func)),
      errorf_func_(std::move(errorf_func)) {}

void LoggerFunc::debugf(Site site, std::string_view text) {
  call(debugf_func_, site, text);
}
void LoggerFunc::errorf(Site site, std::string_view text) {
  call(errorf_func_, site, text);
}
void LoggerFunc::infof(Site site, std::string_view text) {
  call(infof_func_, site, text);
}
void LoggerFunc::warnf(Site site, std::string_view text) {
  call(warnf_func_, site, text);
}

void set_logger(std::shared_ptr<Logger> logger) {
  const std::lock_guard lock(logger_mutex);
  installed = std::move(logger);
}

void install_agent_logger() {
  set_logger(std::make_shared<LoggerFunc>(writer_at(Severity::debug), writer_at(Severity::info),
                                          writer_at(Severity::warning),
                                          writer_at(Severity::error)));
}

std::shared_ptr<Logger> current_logger() {
  const std::lock_guard lock(logger_mutex);
  return installed ? installed : discarding_logger();
}

}  // namespace vx::log::vpn
