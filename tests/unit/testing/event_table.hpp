#pragma once
// Helpers for tables of event sequences fed to a state machine: a case is a list of steps, each
// an event and the actions the machine must answer. Actions are compared as one line of text, so
// that a failure shows both sequences in words.
#include <string>
#include <variant>
#include <vector>

namespace vx::testing {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// "A, B, C": each action described by `describe`.
template <class Actions, class Describe>
std::string describe_all(const Actions& actions, const Describe& describe) {
  std::string out;
  for (const auto& action : actions) {
    if (!out.empty()) out += ", ";
    out += std::visit(describe, action);
  }
  return out;
}

// Steps shared by several cases, followed by the case's own.
template <class Step>
std::vector<Step> concat(std::vector<Step> first, const std::vector<Step>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

}  // namespace vx::testing
