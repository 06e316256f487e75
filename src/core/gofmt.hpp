#pragma once
// printf-style formatting with the verbs the agent's log and error texts use: %s %d %f %x %q %v
// %+v %T and %%, with flags, width and precision. %v renders values the way the cloud-side
// tooling has always seen them: maps as map[k:v ...] with sorted keys, lists as [a b], errors as
// their text, JSON null as <nil>.
//
// A type takes part by providing an overload of go_render(std::string&, const T&, const GoSpec&)
// findable from namespace vx::core or by argument-dependent lookup.
#include <array>
#include <boost/json/value.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "core/error.hpp"

namespace vx::core {

struct GoSpec {
  char verb = 'v';
  bool plus = false;   // '+': field names for %+v, sign for numbers
  bool minus = false;  // '-': pad on the right
  bool zero = false;   // '0': pad numbers with zeros
  bool sharp = false;  // '#'
  bool space = false;  // ' '
  int width = -1;
  int precision = -1;
};

// Renderers for the basic kinds. Each writes the unpadded form; padding is applied by the caller.
void go_render(std::string& out, std::string_view v, const GoSpec& spec);
void go_render(std::string& out, const char* v, const GoSpec& spec);
void go_render(std::string& out, const std::string& v, const GoSpec& spec);
void go_render(std::string& out, bool v, const GoSpec& spec);
void go_render(std::string& out, std::int64_t v, const GoSpec& spec);
void go_render(std::string& out, std::uint64_t v, const GoSpec& spec);
void go_render(std::string& out, double v, const GoSpec& spec);
void go_render(std::string& out, const Error& v, const GoSpec& spec);
void go_render(std::string& out, const std::error_code& v, const GoSpec& spec);
void go_render(std::string& out, const boost::system::error_code& v, const GoSpec& spec);
void go_render(std::string& out, const boost::json::value& v, const GoSpec& spec);
void go_render(std::string& out, const boost::json::object& v, const GoSpec& spec);
void go_render(std::string& out, const boost::json::array& v, const GoSpec& spec);
void go_render(std::string& out, const boost::json::string& v, const GoSpec& spec);
void go_render(std::string& out, const std::vector<std::uint8_t>& v, const GoSpec& spec);
void go_render(std::string& out, std::chrono::nanoseconds v, const GoSpec& spec);

template <class T>
requires(std::integral<T> && !std::same_as<T, bool> &&
         !std::same_as<T, char>) void go_render(std::string& out, T v, const GoSpec& spec) {
  if constexpr (std::is_signed_v<T>) {
    go_render(out, static_cast<std::int64_t>(v), spec);
  } else {
    go_render(out, static_cast<std::uint64_t>(v), spec);
  }
}

template <class T>
requires std::floating_point<T>
void go_render(std::string& out, T v, const GoSpec& spec) {
  go_render(out, static_cast<double>(v), spec);
}

template <class Rep, class Period>
requires(
    !std::same_as<std::chrono::duration<Rep, Period>,
                  std::chrono::nanoseconds>) void go_render(std::string& out,
                                                            std::chrono::duration<Rep, Period> v,
                                                            const GoSpec& spec) {
  go_render(out, std::chrono::duration_cast<std::chrono::nanoseconds>(v), spec);
}

template <class T>
void go_render(std::string& out, const std::optional<T>& v, const GoSpec& spec) {
  if (v) {
    go_render(out, *v, spec);
  } else {
    out += "<nil>";
  }
}

// Lists and sets: [a b c].
template <class Range>
void go_render_sequence(std::string& out, const Range& items, const GoSpec& spec) {
  out += '[';
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ' ';
    first = false;
    go_render(out, item, spec);
  }
  out += ']';
}

template <class T>
void go_render(std::string& out, const std::vector<T>& v, const GoSpec& spec) {
  go_render_sequence(out, v, spec);
}

template <class T>
void go_render(std::string& out, const std::set<T>& v, const GoSpec& spec) {
  go_render_sequence(out, v, spec);
}

template <class K, class V>
void go_render(std::string& out, const std::map<K, V>& v, const GoSpec& spec) {
  out += "map[";
  bool first = true;
  for (const auto& [key, value] : v) {
    if (!first) out += ' ';
    first = false;
    go_render(out, key, spec);
    out += ':';
    go_render(out, value, spec);
  }
  out += ']';
}

// One argument, type-erased, borrowed for the duration of a format call.
class GoArg {
 public:
  template <class T>
  GoArg(const T& value)  // NOLINT(google-explicit-constructor): built implicitly from any argument
      : value_(&value),
        render_([](std::string& out, const void* p, const GoSpec& spec) {
          go_render(out, *static_cast<const T*>(p), spec);
        }),
        is_text_(std::is_convertible_v<const T&, std::string_view>) {}

  void render(std::string& out, const GoSpec& spec) const { render_(out, value_, spec); }
  bool is_text() const { return is_text_; }

 private:
  const void* value_;
  void (*render_)(std::string&, const void*, const GoSpec&);
  bool is_text_;
};

std::string go_format(std::string_view format, std::span<const GoArg> args);
std::string go_join(std::span<const GoArg> args);

// Formats like Go's fmt.Sprintf. Never inlined: the argument list is a stack temporary passed by
// its address, the pattern that clang 14 miscompiles in ARM coroutines (core/format.hpp).
template <class... A>
[[gnu::noinline]] std::string gofmt(std::string_view format, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return go_format(format, {});
  } else {
    const std::array<GoArg, sizeof...(A)> list{GoArg(args)...};
    return go_format(format, list);
  }
}

// Joins like Go's fmt.Sprint: a space between two adjacent operands when neither is a text.
// Never inlined, as gofmt.
template <class... A>
[[gnu::noinline]] std::string gojoin(const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return {};
  } else {
    const std::array<GoArg, sizeof...(A)> list{GoArg(args)...};
    return go_join(list);
  }
}

}  // namespace vx::core
