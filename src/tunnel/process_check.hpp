#pragma once
// Whether a process of a given name runs, from the process table: the first entry of `proc_dir`
// (in lexical order) whose status file names it decides, by a null signal to its number. Blocks
// briefly on the process table's files; the loop thread may call it, since they are in memory.
#include <string>
#include <string_view>

namespace vx::tunnel {

bool is_process_running(std::string_view name, const std::string& proc_dir = "/proc");

}  // namespace vx::tunnel
