#include "msg/outgoing.hpp"

#include "msg/json_text.hpp"

namespace vx::msg {

std::string frame_text(const Outgoing& record) {
  std::string text;
  std::visit([&text](const auto& r) { write_json(text, to_json(r)); }, record);
  text += '\n';
  return text;
}

void go_render(std::string& out, const Outgoing& record, const core::GoSpec& spec) {
  std::visit([&](const auto& r) { go_render(out, r, spec); }, record);
}

}  // namespace vx::msg
