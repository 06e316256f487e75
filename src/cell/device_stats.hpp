#pragma once
// Reads the shared statistics block afresh on every call: the initial statistics report and the
// cell record both start here. Any task may call it; each call reads its own copy of the block.
#include <string>

#include "cell/shared_stat.hpp"

namespace vx::cell {

// Reads the block file at `path` (/tmp/SerEncapStat on the gateway, created empty with mode 0644
// when missing) and decodes it. The record is all zero, after an error log, when the file cannot
// be opened or read or holds fewer bytes than the record. The block is read without a lock
// against the program that writes it, which may also truncate it meanwhile: that is harmless.
SharedStat get_device_stats(const std::string& path);

}  // namespace vx::cell
