// vx-cloud: a local stand-in for the cloud management service. It serves /manager, /files and
// /streams over TLS WebSocket, prints every event on standard output and takes operator
// commands on standard input (README.md).
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <csignal>
#include <cstdio>
#include <exception>
#include <span>

#include "avro/codecs.hpp"
#include "console.hpp"
#include "core/format.hpp"
#include "events.hpp"
#include "net/ws_stream.hpp"
#include "options.hpp"
#include "server.hpp"
#include "signals.hpp"
#include "task.hpp"

namespace {

int run(std::span<const char* const> args) {
  using namespace vx::cloudsim;
  auto options = parse_options(args);
  if (!options) {
    std::fprintf(stderr, "vx-cloud: %s\n%s", options.error().message().c_str(), kUsage);
    return 2;
  }
  if (options->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // A reader of our output that goes away must not kill us; the write just fails.
  std::signal(SIGPIPE, SIG_IGN);

  // One thread runs the loop: its own posts then skip the lock and the wake-up of the reactor,
  // which every hand-off between two tasks would otherwise cost.
  boost::asio::io_context io(1);
  EventLog events(stdout);
  auto listener = vx::net::listen(io.get_executor(), options->listen, options->port, options->cert,
                                  options->key);
  if (!listener) {
    events.error(vx::core::format("cannot listen on {} port {}: {}", options->listen, options->port,
                                  listener.error().message()));
    return 1;
  }
  const auto port = (*listener)->port();
  Server server(std::move(*listener), {options->ping_period, options->idle_timeout}, events);
  vx::avro::Codecs codecs;
  if (auto loaded = vx::avro::initialize_schemas(codecs); !loaded) {
    events.error(vx::core::format("cannot load the Avro schemas: {}", loaded.error().message()));
    return 1;
  }
  Fetcher fetcher(events, codecs);
  server.set_fetcher(&fetcher);
  SignalWatch signals(io.get_executor());
  Console console(server, events, fetcher, signals);
  spawn(io.get_executor(), server.accept_loop(), events);
  spawn(io.get_executor(), signals.run(), events);
  spawn(io.get_executor(), console.run(STDIN_FILENO), events, [&server, &signals] {
    server.stop();
    signals.stop();
  });
  events.emit(vx::core::format("LISTENING {}", port));
  io.run();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vx-cloud: %s\n", e.what());
  } catch (...) {
    std::fputs("vx-cloud: unknown exception\n", stderr);
  }
  return 1;
}
