#pragma once
// The state of a message sequence. The agent numbers the states its own way, which differs from
// the order of the schema's symbols; the two meet only through the symbol names, and the codec
// writes a symbol by its position in the schema.
#include <string_view>

namespace vx::avro {

enum class SequenceState : int {
  none = 0,
  completed_success = 1,
  completed_failed = 2,
  partial = 3
};

// The schema symbol of a state; the empty text for a value outside the table.
std::string_view symbol(SequenceState state);
// The state named by a symbol; an unknown name is `none`.
SequenceState state_from_symbol(std::string_view name);

}  // namespace vx::avro
