#pragma once
// Access to the gateway's configuration store. The agent never touches the database files: it
// reads and writes through the gateway's configuration tool (core::Paths::cfg_modify()), which
// works on the gateway's own database, and watches the database's directory for changes made by
// anyone.
//
// Start-up opens the one object and shares it for the life of the process with the
// configuration service, the file streaming service and the cloud-connect switch, which register
// their event handlers during start-up, in that order. Everything here runs on the loop thread.
// read() and write() may be awaited from any task, also at the same time: each runs its own tool
// processes. A tool that hangs fails its read() or write() with "timed out after ..." once the
// tool time limit has passed.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>

#include "cfg/file_event.hpp"
#include "cfg/settings.hpp"
#include "core/error.hpp"
#include "core/paths.hpp"
#include "core/timing.hpp"
#include "core/tool_runner.hpp"

namespace vx::cfg {

class ConfigFile {
 public:
  virtual ~ConfigFile() = default;

  // Appends a handler; see directory_watch.hpp for when and how handlers run. A handler must not
  // call start_watch() or stop_watch().
  virtual void add_event_handler(FileEventCallback callback) = 0;

  // The cloud-connect flag: set while cloud management is switched on. Starts cleared.
  virtual bool is_cloud_connect_enabled() const = 0;

  // The whole configuration: the public dump with the private dump laid over it (a private value
  // replaces a public one of the same setting). Fails with the first parse or tool error.
  virtual boost::asio::awaitable<Expected<Settings>> read() = 0;

  virtual void set_cloud_connect_status(bool enabled) = 0;

  // Starts a new watch of the database's directory; see directory_watch.hpp. A writer that does
  // not want its own change reported stops the watch, writes, and starts it again.
  virtual void start_watch() = 0;
  // Asks the current watch to end and returns at once.
  virtual void stop_watch() = 0;

  // Stores every setting of `data` (private settings through the tool's private store) and makes
  // the change permanent. Fails with the first tool error; when a store refuses its settings,
  // nothing is made permanent.
  virtual boost::asio::awaitable<Expected<void>> write(Settings data) = 0;
};

// Checks that the database file `path` and the private file beside it ("private.cfg" in the same
// directory) can be read, logging why not, and fails with "Failed to read file <path>" naming
// the first that cannot. The watch tasks run on `executor`; the configuration tool runs through
// `tools`, which must outlive the store.
Expected<std::unique_ptr<ConfigFile>> new_config_file(boost::asio::any_io_executor executor,
                                                      const core::Paths& paths,
                                                      const core::Timing& timing,
                                                      core::ToolRunner& tools,
                                                      const std::string& path);

}  // namespace vx::cfg
