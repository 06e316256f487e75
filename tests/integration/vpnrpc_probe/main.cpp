// Runs admin operations of the VPN client against a real bridge for the integration tests and
// prints their results as JSON on standard output; log lines go to standard error.
//
//   vpnrpc_probe [--address A] [--record FILE] OPERATION [ARGUMENT...] < password
//
// The administrator password is the first line of standard input (it never goes on a command
// line). With --record every byte the bridge sends after the session is set up is appended to
// FILE, to be kept as a unit-test fixture.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "core/timing.hpp"
#include "log/vpn_log.hpp"
#include "vpnrpc/client.hpp"

namespace {

namespace asio = boost::asio;
namespace json = boost::json;
using vx::Expected;
using vx::vpnrpc::Api;

// Copies what is read from the bridge into a file, once recording is switched on.
class RecordingStream final : public vx::net::ByteStream {
 public:
  RecordingStream(std::unique_ptr<vx::net::ByteStream> inner, std::shared_ptr<std::ofstream> file)
      : inner_(std::move(inner)), file_(std::move(file)) {}
  asio::awaitable<Expected<std::string>> read_some(std::size_t max) override {
    auto chunk = co_await inner_->read_some(max);
    if (chunk && *file_) file_->write(chunk->data(), static_cast<std::streamsize>(chunk->size()));
    co_return chunk;
  }
  asio::awaitable<Expected<void>> write(std::string_view bytes) override {
    co_return co_await inner_->write(bytes);
  }
  void set_deadline(std::chrono::steady_clock::time_point deadline) override {
    inner_->set_deadline(deadline);
  }
  void close() override { inner_->close(); }

 private:
  std::unique_ptr<vx::net::ByteStream> inner_;
  std::shared_ptr<std::ofstream> file_;
};

json::value to_json(const vx::vpnrpc::Link& link) {
  return json::object{
      {"name", link.name},
      {"hub", link.hub},
      {"peer", link.peer},
      {"online", link.online},
      {"connected", link.connected},
      {"connected_time_ms",
       std::chrono::duration_cast<std::chrono::milliseconds>(link.connected_time.time_since_epoch())
           .count()},
      {"last_error", link.last_error},
  };
}

json::value to_json(const vx::vpnrpc::Bridge& bridge) {
  return json::object{{"device", bridge.device},
                      {"hub", bridge.hub},
                      {"online", bridge.online},
                      {"active", bridge.active},
                      {"tap_mode", bridge.tap_mode}};
}

template <class T>
json::value list_json(const std::vector<T>& items) {
  json::array out;
  for (const auto& item : items) {
    if constexpr (std::is_same_v<T, std::string>) {
      out.emplace_back(item);
    } else {
      out.push_back(to_json(item));
    }
  }
  return out;
}

template <class T>
Expected<json::value> as_json(Expected<T> result) {
  if (!result) return tl::unexpected(result.error());
  if constexpr (std::is_same_v<T, void>) {
    return json::value(nullptr);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return json::value(*result);
  } else if constexpr (std::is_same_v<T, vx::vpnrpc::ElementMap>) {
    json::object out;
    for (const auto& [name, values] : *result) out[name] = list_json(values);
    return json::value(out);
  } else if constexpr (std::is_same_v<T, std::map<std::uint16_t, bool>>) {
    json::object out;
    for (const auto& [port, enabled] : *result) out[std::to_string(port)] = enabled;
    return json::value(out);
  } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
    json::object out;
    for (const auto& [key, value] : *result) out[key] = value;
    return json::value(out);
  } else {
    return list_json(*result);
  }
}

asio::awaitable<Expected<json::value>> run(Api& api, const std::vector<std::string>& args) {
  const auto& op = args.at(0);
  auto arg = [&](std::size_t i) { return args.at(i); };
  if (op == "secure-nat") co_return as_json(co_await api.get_secure_nat_option(arg(1)));
  if (op == "sessions") co_return as_json(co_await api.all_sessions(arg(1)));
  if (op == "users") co_return as_json(co_await api.all_tunnel_users(arg(1)));
  if (op == "links") co_return as_json(co_await api.enum_link(arg(1)));
  if (op == "delete-link") co_return as_json(co_await api.delete_link(arg(1), arg(2)));
  if (op == "listeners") co_return as_json(co_await api.enum_listener());
  if (op == "bridges") co_return as_json(co_await api.enum_local_bridge());
  if (op == "add-local-bridge") {
    co_return as_json(co_await api.add_local_bridge(arg(1), arg(2), arg(3) == "tap"));
  }
  if (op == "flush") co_return as_json(co_await api.flush());
  if (op == "user-stats") co_return as_json(co_await api.get_tunnel_user_stats(arg(1), arg(2)));
  if (op == "configure-listeners") {
    std::vector<std::uint16_t> ports;
    for (std::size_t i = 1; i < args.size(); ++i) {
      ports.push_back(static_cast<std::uint16_t>(std::stoi(args[i])));
    }
    co_return as_json(co_await api.configure_listeners(ports));
  }
  co_return vx::fail("unknown operation " + op);
}

asio::awaitable<int> probe(vx::vpnrpc::Connect connect, std::string address, std::string record,
                           std::shared_ptr<std::ofstream> file, std::vector<std::string> args) {
  auto api = co_await connect(address);
  if (!api) {
    std::cerr << "error: " << api.error().message() << "\n";
    co_return 1;
  }
  if (!record.empty()) file->open(record, std::ios::binary | std::ios::app);
  auto result = co_await run(**api, args);
  co_await (*api)->close();
  if (!result) {
    std::cerr << "error: " << result.error().message() << "\n";
    co_return 1;
  }
  std::cout << json::serialize(*result) << "\n";
  co_return 0;
}

void log_to_stderr() {
  auto line = [](const char* severity) {
    return [severity](vx::log::Site, std::string_view text) {
      std::cerr << severity << ": " << text << "\n";
    };
  };
  vx::log::vpn::set_logger(std::make_shared<vx::log::vpn::LoggerFunc>(
      line("debug"), line("info"), line("warning"), line("error")));
}

}  // namespace

int main(int argc, char** argv) {
  std::string address = "127.0.0.1:443";
  std::string record;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--address" && i + 1 < argc) {
      address = argv[++i];
    } else if (a == "--record" && i + 1 < argc) {
      record = argv[++i];
    } else {
      args.push_back(a);
    }
  }
  if (args.empty()) {
    std::cerr << "usage: vpnrpc_probe [--address A] [--record FILE] OPERATION [ARGUMENT...]\n";
    return 2;
  }
  std::string password;
  std::getline(std::cin, password);
  log_to_stderr();

  asio::io_context io;
  auto file = std::make_shared<std::ofstream>();
  auto timing = vx::core::Timing::from_setting(std::getenv("AGENT_TIME_SCALE"));
  auto executor = io.get_executor();
  auto dial = [executor, file](vx::net::ByteStreamOptions options)
      -> asio::awaitable<Expected<std::unique_ptr<vx::net::ByteStream>>> {
    auto stream = co_await vx::net::dial_unverified_tls(executor, std::move(options));
    if (!stream) co_return tl::unexpected(stream.error());
    co_return std::make_unique<RecordingStream>(std::move(*stream), file);
  };
  auto connect = vx::vpnrpc::make_connect(password, timing, dial);
  int status = 1;
  asio::co_spawn(io, probe(connect, address, record, file, args),
                 [&status](const std::exception_ptr& e, int code) {
                   if (e) std::rethrow_exception(e);
                   status = code;
                 });
  io.run();
  return status;
}
