#pragma once
// The text of a member's value exactly as it stood in a received JSON object. Error texts show
// the offending value byte for byte, white space and number spelling included, which a
// re-serialised value would not reproduce.
#include <string_view>

namespace vx::msg {

// The value text of the last member named `key` (after resolving escapes in the member names) of
// the top-level object in `object_text`, or an empty view when there is none. `object_text` must
// already have been parsed successfully; with duplicate names the last one counts, as in the
// parsed object.
std::string_view raw_member_value(std::string_view object_text, std::string_view key);

}  // namespace vx::msg
