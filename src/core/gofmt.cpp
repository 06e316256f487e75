#include "core/gofmt.hpp"

#include <algorithm>
#include <array>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace vx::core {

namespace {

constexpr std::string_view kHexLower = "0123456789abcdef";
constexpr std::string_view kHexUpper = "0123456789ABCDEF";

void hex_bytes(std::string& out, std::string_view bytes, bool upper) {
  const std::string_view digits = upper ? kHexUpper : kHexLower;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    out += digits[c >> 4U];
    out += digits[c & 0xFU];
  }
}

void quote(std::string& out, std::string_view s) {
  out += '"';
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out += kHexLower[c >> 4U];
          out += kHexLower[c & 0xFU];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// Go's %v of a float64: the shortest digits that round-trip, in exponent form when the decimal
// exponent is below -4 or at least max(6, digits) (strconv's 'g' with precision -1).
void shortest_float(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "+Inf" : "-Inf";
    return;
  }
  std::array<char, 64> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
  std::string_view sci(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
  auto epos = sci.find('e');
  std::string_view mantissa = sci.substr(0, epos);
  int exp = std::stoi(std::string(sci.substr(epos + 1)));
  bool negative = !mantissa.empty() && mantissa.front() == '-';
  if (negative) mantissa.remove_prefix(1);
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  const int nd = static_cast<int>(digits.size());
  const int dp = exp + 1;
  int eprec = 6;
  if (eprec > nd && nd >= dp) eprec = nd;
  if (negative) out += '-';
  if (exp < -4 || exp >= eprec) {
    out += digits[0];
    if (nd > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += exp < 0 ? '-' : '+';
    int a = std::abs(exp);
    if (a < 10) out += '0';
    out += std::to_string(a);
    return;
  }
  if (dp <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-dp), '0');
    out += digits;
  } else if (dp >= nd) {
    out += digits;
    out.append(static_cast<std::size_t>(dp - nd), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(dp));
    out += '.';
    out.append(digits, static_cast<std::size_t>(dp));
  }
}

// Go's time.Duration.String().
void duration_text(std::string& out, std::chrono::nanoseconds d) {
  std::int64_t ns = d.count();
  if (ns == 0) {
    out += "0s";
    return;
  }
  std::string sign = ns < 0 ? "-" : "";
  std::uint64_t u =
      ns < 0 ? static_cast<std::uint64_t>(-(ns + 1)) + 1 : static_cast<std::uint64_t>(ns);
  auto fraction = [](std::uint64_t v, int prec) {
    // v has `prec` fractional digits; trailing zeros are dropped.
    std::string whole = std::to_string(v);
    if (static_cast<int>(whole.size()) <= prec) {
      whole.insert(0, static_cast<std::size_t>(prec) + 1 - whole.size(), '0');
    }
    std::string frac = whole.substr(whole.size() - static_cast<std::size_t>(prec));
    std::string head = whole.substr(0, whole.size() - static_cast<std::size_t>(prec));
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    return frac.empty() ? head : head + "." + frac;
  };
  out += sign;
  if (u < 1000) {
    out += std::to_string(u) + "ns";
  } else if (u < 1000000) {
    out += fraction(u, 3) + "\xC2\xB5s";
  } else if (u < 1000000000) {
    out += fraction(u, 6) + "ms";
  } else {
    std::uint64_t secs_ns = u % 60000000000ULL;
    std::uint64_t mins = u / 60000000000ULL;
    std::uint64_t hours = mins / 60;
    mins %= 60;
    if (hours > 0) out += std::to_string(hours) + "h";
    if (hours > 0 || mins > 0) out += std::to_string(mins) + "m";
    out += fraction(secs_ns, 9) + "s";
  }
}

void pad(std::string& out, std::string_view text, const GoSpec& spec, bool numeric) {
  const auto width = static_cast<std::size_t>(std::max(spec.width, 0));
  if (text.size() >= width) {
    out += text;
    return;
  }
  const std::size_t fill = width - text.size();
  if (spec.minus) {
    out += text;
    out.append(fill, ' ');
  } else if (spec.zero && numeric) {
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
      out += text.front();
      text.remove_prefix(1);
    }
    out.append(fill, '0');
    out += text;
  } else {
    out.append(fill, ' ');
    out += text;
  }
}

}  // namespace

void go_render(std::string& out, std::string_view v, const GoSpec& spec) {
  switch (spec.verb) {
    case 'q':
      quote(out, v);
      return;
    case 'x':
    case 'X':
      hex_bytes(out, v, spec.verb == 'X');
      return;
    default:
      if (spec.precision >= 0 && static_cast<std::size_t>(spec.precision) < v.size()) {
        out += v.substr(0, static_cast<std::size_t>(spec.precision));
      } else {
        out += v;
      }
  }
}

void go_render(std::string& out, const char* v, const GoSpec& spec) {
  go_render(out, std::string_view(v == nullptr ? "" : v), spec);
}

void go_render(std::string& out, const std::string& v, const GoSpec& spec) {
  go_render(out, std::string_view(v), spec);
}

void go_render(std::string& out, bool v, const GoSpec& /*spec*/) {
  out += v ? "true" : "false";
}

void go_render(std::string& out, std::uint64_t v, const GoSpec& spec) {
  switch (spec.verb) {
    case 'x':
    case 'X': {
      const std::string_view digits = spec.verb == 'X' ? kHexUpper : kHexLower;
      std::string rev;
      do {
        rev += digits[v & 0xFU];
        v >>= 4U;
      } while (v != 0);
      out.append(rev.rbegin(), rev.rend());
      return;
    }
    case 'o': {
      std::string rev;
      do {
        rev += static_cast<char>('0' + (v & 7U));
        v >>= 3U;
      } while (v != 0);
      out.append(rev.rbegin(), rev.rend());
      return;
    }
    case 'f':
    case 'e':
    case 'g':
      out += "%!";
      out += spec.verb;
      out += "(int=" + std::to_string(v) + ")";
      return;
    default:
      // %+v asks for field names, not signs.
      if (spec.plus && spec.verb != 'v') out += '+';
      out += std::to_string(v);
  }
}

void go_render(std::string& out, std::int64_t v, const GoSpec& spec) {
  if (v < 0) {
    out += '-';
    GoSpec unsigned_spec = spec;
    unsigned_spec.plus = false;
    go_render(out, static_cast<std::uint64_t>(-(v + 1)) + 1, unsigned_spec);
  } else {
    go_render(out, static_cast<std::uint64_t>(v), spec);
  }
}

void go_render(std::string& out, double v, const GoSpec& spec) {
  std::array<char, 512> buf{};
  const int prec = spec.precision >= 0 ? spec.precision : 6;
  switch (spec.verb) {
    case 'f':
    case 'F':
      std::snprintf(buf.data(), buf.size(), spec.plus ? "%+.*f" : "%.*f", prec, v);
      out += buf.data();
      return;
    case 'e':
      std::snprintf(buf.data(), buf.size(), spec.plus ? "%+.*e" : "%.*e", prec, v);
      out += buf.data();
      return;
    default:
      if (spec.plus && spec.verb != 'v' && v >= 0) out += '+';
      shortest_float(out, v);
  }
}

void go_render(std::string& out, const Error& v, const GoSpec& spec) {
  go_render(out, std::string_view(v.message()), spec);
}

void go_render(std::string& out, const std::error_code& v, const GoSpec& spec) {
  go_render(out, std::string_view(v.message()), spec);
}

void go_render(std::string& out, const boost::system::error_code& v, const GoSpec& spec) {
  go_render(out, std::string_view(v.message()), spec);
}

void go_render(std::string& out, const boost::json::string& v, const GoSpec& spec) {
  go_render(out, std::string_view(v), spec);
}

void go_render(std::string& out, const boost::json::object& v, const GoSpec& spec) {
  std::vector<const boost::json::key_value_pair*> items;
  items.reserve(v.size());
  for (const auto& kv : v) items.push_back(&kv);
  std::sort(items.begin(), items.end(),
            [](const auto* a, const auto* b) { return a->key() < b->key(); });
  out += "map[";
  bool first = true;
  for (const auto* kv : items) {
    if (!first) out += ' ';
    first = false;
    go_render(out, std::string_view(kv->key()), spec);
    out += ':';
    go_render(out, kv->value(), spec);
  }
  out += ']';
}

void go_render(std::string& out, const boost::json::array& v, const GoSpec& spec) {
  out += '[';
  bool first = true;
  for (const auto& item : v) {
    if (!first) out += ' ';
    first = false;
    go_render(out, item, spec);
  }
  out += ']';
}

void go_render(std::string& out, const boost::json::value& v, const GoSpec& spec) {
  switch (v.kind()) {
    case boost::json::kind::null:
      out += "<nil>";
      return;
    case boost::json::kind::bool_:
      go_render(out, v.get_bool(), spec);
      return;
    case boost::json::kind::int64:
      go_render(out, v.get_int64(), spec);
      return;
    case boost::json::kind::uint64:
      go_render(out, v.get_uint64(), spec);
      return;
    case boost::json::kind::double_:
      go_render(out, v.get_double(), spec);
      return;
    case boost::json::kind::string:
      go_render(out, v.get_string(), spec);
      return;
    case boost::json::kind::array:
      go_render(out, v.get_array(), spec);
      return;
    case boost::json::kind::object:
      go_render(out, v.get_object(), spec);
      return;
  }
}

void go_render(std::string& out, const std::vector<std::uint8_t>& v, const GoSpec& spec) {
  if (spec.verb == 's' || spec.verb == 'q' || spec.verb == 'x' || spec.verb == 'X') {
    go_render(out, std::string_view(reinterpret_cast<const char*>(v.data()), v.size()), spec);
    return;
  }
  out += '[';
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i > 0) out += ' ';
    go_render(out, static_cast<std::uint64_t>(v[i]), spec);
  }
  out += ']';
}

void go_render(std::string& out, std::chrono::nanoseconds v, const GoSpec& spec) {
  if (spec.verb == 'd') {
    go_render(out, static_cast<std::int64_t>(v.count()), spec);
  } else {
    duration_text(out, v);
  }
}

std::string go_format(std::string_view format, std::span<const GoArg> args) {
  const std::size_t count = args.size();
  std::string out;
  out.reserve(format.size() + 16 * count);
  std::size_t next = 0;
  std::size_t i = 0;
  while (i < format.size()) {
    char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    ++i;
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    GoSpec spec;
    for (; i < format.size(); ++i) {
      char f = format[i];
      if (f == '+') {
        spec.plus = true;
      } else if (f == '-') {
        spec.minus = true;
      } else if (f == '0') {
        spec.zero = true;
      } else if (f == '#') {
        spec.sharp = true;
      } else if (f == ' ') {
        spec.space = true;
      } else {
        break;
      }
    }
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
      spec.width = std::max(spec.width, 0) * 10 + (format[i] - '0');
      ++i;
    }
    if (i < format.size() && format[i] == '.') {
      ++i;
      spec.precision = 0;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        spec.precision = spec.precision * 10 + (format[i] - '0');
        ++i;
      }
    }
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    spec.verb = format[i++];
    if (spec.verb == '%') {
      out += '%';
      continue;
    }
    if (next >= count) {
      out += "%!";
      out += spec.verb;
      out += "(MISSING)";
      continue;
    }
    std::string text;
    args[next++].render(text, spec);
    const bool numeric = spec.verb == 'd' || spec.verb == 'f' || spec.verb == 'x' ||
                         spec.verb == 'X' || spec.verb == 'e' || spec.verb == 'g';
    pad(out, text, spec, numeric);
  }
  if (next < count) {
    out += "%!(EXTRA ";
    for (std::size_t k = next; k < count; ++k) {
      if (k > next) out += ", ";
      args[k].render(out, GoSpec{});
    }
    out += ')';
  }
  return out;
}

std::string go_join(std::span<const GoArg> args) {
  std::string out;
  for (std::size_t k = 0; k < args.size(); ++k) {
    if (k > 0 && !args[k].is_text() && !args[k - 1].is_text()) out += ' ';
    args[k].render(out, GoSpec{});
  }
  return out;
}

}  // namespace vx::core
