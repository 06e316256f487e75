#pragma once
// Go's %v of a record, for log lines that echo whole records: the field values in braces,
// separated by spaces; %+v puts "Name:" before each value.
#include <string>
#include <string_view>

#include "core/gofmt.hpp"

namespace vx::msg {

class RecordRender {
 public:
  RecordRender(std::string& out, const core::GoSpec& spec)
      : out_(out), with_names_(spec.plus), value_spec_(spec) {
    // '+' asks for field names; it does not ask for signed numbers inside the fields.
    value_spec_.plus = false;
    out_ += '{';
  }

  template <class T>
  void field(std::string_view name, const T& value) {
    using core::go_render;
    if (!first_) out_ += ' ';
    first_ = false;
    if (with_names_) {
      out_ += name;
      out_ += ':';
    }
    go_render(out_, value, value_spec_);
  }

  void close() { out_ += '}'; }

 private:
  std::string& out_;
  bool with_names_;
  core::GoSpec value_spec_;
  bool first_ = true;
};

}  // namespace vx::msg
