#pragma once
// Opens what a GetFile request asks for: a file by path, the logs stream (the log script's
// output, then the rotated logs oldest first, then the current log, each opened only when
// reading reaches it), or the latest packet capture.
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/paths.hpp"
#include "core/reader.hpp"
#include "core/tool_runner.hpp"
#include "files/log_files.hpp"

namespace vx::files {

struct FileSources {
  const core::Paths& paths;
  core::ToolRunner& tools;
  const LogFileCount& log_count;
  // The file name, under the logs directory, of the latest packet capture; empty when none was
  // taken.
  std::function<std::string()> latest_capture;
};

struct Source {
  std::unique_ptr<core::Reader> reader;
  // Names the zip entry (by its last path element).
  std::string entry_name;
  // A packet capture is deleted once its request is over, whatever the outcome.
  std::optional<std::string> delete_after;
};

// `target` is the request's symbol. Fails with "Cannot open file: ...", "Cannot open logs: ...",
// "cannot open file: ..." or "Unknown request target".
boost::asio::awaitable<Expected<Source>> open_source(const FileSources& sources,
                                                     const std::string& target,
                                                     const std::string& path);

}  // namespace vx::files
