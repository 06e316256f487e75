#pragma once
// Code/name tables of the envelope's enumerations. A table is a constant array indexed by code; an
// empty entry is a code without a name. Being constant data, the tables exist before any task
// starts and every task may read them.
#include <span>
#include <string>
#include <string_view>

#include "core/gofmt.hpp"

namespace vx::msg {

using NameTable = std::span<const std::string_view>;

// The name of `code`, or the empty text for a code without a name.
std::string_view name_of(NameTable names, int code);

// The code named `name`, or 0 for a name that is not in the table.
int code_of(NameTable names, std::string_view name);

// Log lines show a named code by its name, like Go's %v of a type with a String method; %d still
// gives the number.
template <class Enum>
void render_code(std::string& out, Enum code, const core::GoSpec& spec) {
  if (spec.verb == 'd') {
    core::go_render(out, static_cast<int>(code), spec);
  } else {
    core::go_render(out, to_string(code), spec);
  }
}

}  // namespace vx::msg
