#include "avro/sequence_state.hpp"

#include <array>
#include <utility>

namespace vx::avro {
namespace {

constexpr std::array<std::pair<SequenceState, std::string_view>, 4> kStates = {{
    {SequenceState::none, "NONE"},
    {SequenceState::completed_success, "COMPLETED_SUCCESS"},
    {SequenceState::completed_failed, "COMPLETED_FAILED"},
    {SequenceState::partial, "PARTIAL"},
}};

}  // namespace

std::string_view symbol(SequenceState state) {
  for (const auto& [value, name] : kStates) {
    if (value == state) return name;
  }
  return {};
}

SequenceState state_from_symbol(std::string_view name) {
  for (const auto& [value, text] : kStates) {
    if (text == name) return value;
  }
  return SequenceState::none;
}

}  // namespace vx::avro
