#include "term/requests.hpp"

#include <cmath>

namespace vx::term {

Expected<std::string> stream_id(const msg::Data& data, std::string_view failure) {
  const auto* value = data ? data->if_contains("streamId") : nullptr;
  if (value == nullptr || !value->is_string()) return fail(std::string(failure));
  return std::string(value->get_string());
}

namespace {

Expected<int> integer(const msg::Data& data, std::string_view key) {
  const auto* value = data ? data->if_contains(key) : nullptr;
  if (value == nullptr || !value->is_number()) {
    return fail("Failed to parse request data - " + std::string(key) + " is not an int");
  }
  boost::system::error_code ec;
  const auto number = value->to_number<double>(ec);
  if (ec || !std::isfinite(number) || std::abs(number) > 1e9) {
    return fail("Failed to parse request data - " + std::string(key) + " is not an int");
  }
  return static_cast<int>(number);
}

}  // namespace

Expected<TerminalSize> terminal_size(const msg::Data& data) {
  auto columns = integer(data, "columns");
  if (!columns) return tl::unexpected(columns.error());
  auto rows = integer(data, "rows");
  if (!rows) return tl::unexpected(rows.error());
  return TerminalSize{*columns, *rows};
}

}  // namespace vx::term
