#pragma once
// Split mode of the logger: syslog services cut long lines, so a long text is written as several
// framed lines that a reader can put back together.
#include <string>
#include <string_view>
#include <vector>

namespace vx::log {

inline constexpr std::size_t kSplitPieceBytes = 200;

// A text of at most 200 bytes comes back as the one line. A longer text becomes "*Start -->",
// then each full 200-byte piece as " -- piece -- " while more than 200 bytes remain, then the
// rest, then " <-- END*". Pieces are cut at byte boundaries.
std::vector<std::string> split_text(std::string_view text);

}  // namespace vx::log
