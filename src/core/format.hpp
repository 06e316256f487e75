#pragma once
// fmt::format behind a call the optimiser may not inline: the only way this code formats with
// fmt, because most of it runs inside coroutines.
//
// clang 14 miscompiles an inlined fmt::format (or any call that passes a small struct holding the
// address of a stack temporary, such as the argument list of gofmt) in a coroutine loop that
// suspends, when the target packs that struct into integers to pass it: ARM (armhf and arm64).
// The packed value is loop-invariant, so it is hoisted before the loop and kept in the coroutine
// frame across the suspension, while the temporary it points into stays on the stack, which is a
// different one at every resumption. The next pass formats from a dead stack address: a crash in
// fmt's buffer copy on armhf, std::bad_alloc on arm64. Inside a function of its own the temporary
// and its address share one stack frame. tests/unit/core/format_in_coroutine_test.cpp runs the
// pattern.
#include <fmt/format.h>

#include <string>

namespace vx::core {

template <class... A>
[[gnu::noinline]] std::string format(fmt::format_string<A...> pattern, A&&... args) {
  return fmt::vformat(pattern, fmt::make_format_args(args...));
}

}  // namespace vx::core
