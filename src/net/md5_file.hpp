#pragma once
// The MD5 digest of a file, read in small pieces so that memory stays flat whatever the file's
// size. Blocking: run it on the blocking pool.
#include <string>

#include "core/error.hpp"

namespace vx::net {

// Lowercase hexadecimal. Fails with "open PATH: no such file or directory" and the like.
Expected<std::string> md5_hex_of_file(const std::string& path);

}  // namespace vx::net
