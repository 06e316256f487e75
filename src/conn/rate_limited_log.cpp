#include "conn/rate_limited_log.hpp"

namespace vx::conn {

bool RateLimitedLog::due(std::string_view format, Clock::time_point now) {
  auto it = last_written_.find(format);
  if (it != last_written_.end() && now - it->second < interval_) return false;
  last_written_.insert_or_assign(std::string(format), now);
  return true;
}

}  // namespace vx::conn
